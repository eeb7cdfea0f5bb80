// The extraction run over hand-made archives: entry by entry, what lands on
// disk, what the user is told, and how the run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "archive/entries.h"
#include "archive/header.h"
#include "archive/run.h"
#include "test_extract_support.h"

using namespace std::string_literals;
using namespace tovi;
using namespace tovi::test;

namespace {

using Files = std::map<std::string, std::string>;

RawEntry stored(const std::string& name, const std::string& data, int level = 2) {
  RawEntry e;
  e.level = level;
  e.name = name;
  e.data = data;
  return e;
}

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// "ファイル <path> が壊れています。" and "ファイル <path> を書き込めません。" in Shift_JIS.
std::string corruptText(const std::string& path) {
  return "\x83\x74\x83\x40\x83\x43\x83\x8b "s + path + " \x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42";
}
std::string writeFailedText(const std::string& path) {
  return "\x83\x74\x83\x40\x83\x43\x83\x8b "s + path + " \x82\xf0\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81\x42";
}
const char kFolderText[] =
    "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";

// A level-0 header whose S - N is 21, a shape the reader does not know.
std::string unknownHeaderEntry() {
  RawEntry e = stored("odd", "zz", 0);
  e.crc = -2;  // S - N = 20
  std::string bytes = buildEntry(e);
  bytes[0] = static_cast<char>(bytes[0] + 1);
  bytes.insert(22 + 3, 1, '\0');  // one more byte behind the name
  return bytes;
}

}  // namespace

TEST(Run, EmptyArchive) {
  Scene scene(std::string(1, '\0'));
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Completed);
  EXPECT_EQ(r.progressTotal, 0u);
  EXPECT_TRUE(scene.host.names.empty());
  EXPECT_TRUE(scene.host.progress.empty());
  EXPECT_EQ(scene.host.finished, 1);
  EXPECT_FALSE(scene.host.aborted);
  EXPECT_TRUE(files(scene.dest).empty());
}

// The second of three entries fails its CRC: the first stays, the second
// stays as written (damaged), the third is never written.
TEST(Run, CrcMismatchStopsTheRun) {
  RawEntry bad = stored("dir/second", "damaged bytes", 1);
  bad.crc = 0x1234;
  Scene scene(buildArchive({stored("first", "one"), bad, stored("third", "three")}));
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::EntryFailed);
  EXPECT_TRUE(r.extractionFailed);
  EXPECT_EQ(files(scene.dest), (Files{{"first", "one"}, {"dir/second", "damaged bytes"}}));
  ASSERT_EQ(scene.host.messages.size(), 1u);
  EXPECT_EQ(scene.host.messages[0].first, MessageKind::CorruptFile);
  EXPECT_EQ(scene.host.messages[0].second, corruptText("dir/second"));
  EXPECT_EQ(scene.host.names, (std::vector<std::string>{"first", "dir/second"}));
  // The damaged file keeps the time of its writing, not the header's.
  EXPECT_NE(modifiedTime(scene.at("dir/second")), dosTimeToUnixTime(bad.stamp));
  EXPECT_FALSE(scene.host.aborted);
  EXPECT_EQ(r.currentOutputPath, "dir/second");
}

// Data cut short by the end of the archive is damaged even without a CRC in
// the header to tell.
// An entry whose data runs past the end of the file: the archive is damaged
// (not at its end), nothing is written from the entry, and the user is told.
TEST(Run, EntryCutShortWithoutCrc) {
  RawEntry cut = stored("cut", "only part of it is there", 0);
  cut.crc = -2;
  const std::string bytes = buildArchive({stored("first", "one"), cut}, false);
  Scene scene(bytes.substr(0, bytes.size() - 10));
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Damaged);
  EXPECT_TRUE(r.extractionFailed);
  EXPECT_EQ(files(scene.dest), (Files{{"first", "one"}}));
  ASSERT_EQ(scene.host.messages.size(), 1u);
  EXPECT_EQ(scene.host.messages[0].first, MessageKind::ArchiveDamaged);
}

TEST(Run, UnknownMethodIsSkipped) {
  RawEntry odd = stored("odd", "????");
  odd.method = "-lh8-";
  Scene scene(buildArchive({odd, stored("next", "fine")}));
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Completed);
  EXPECT_FALSE(r.extractionFailed);
  EXPECT_EQ(files(scene.dest), (Files{{"next", "fine"}}));
  EXPECT_EQ(scene.host.skipped, std::vector<std::string>{"odd"});
  EXPECT_TRUE(scene.host.messages.empty());
  EXPECT_EQ(r.progressDone, 8u);  // a skipped entry still counts
}

TEST(Run, UnknownHeaderEndsTheRunQuietly) {
  Scene scene(buildArchive({stored("a", "1"), stored("b", "2", 0)}, false) + unknownHeaderEntry() +
              buildArchive({stored("c", "3")}));
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::UnknownHeader);
  EXPECT_FALSE(r.extractionFailed);
  EXPECT_EQ(files(scene.dest), (Files{{"a", "1"}, {"b", "2"}}));
  ASSERT_EQ(scene.host.messages.size(), 1u);
  EXPECT_EQ(scene.host.messages[0].first, MessageKind::UnknownHeader);
  EXPECT_FALSE(scene.host.aborted);
}

// A level-1 entry's packed size counts its extended headers; the next header
// is found behind the data all the same.
TEST(Run, Level1EntryFollowedByOthers) {
  RawEntry one = stored("base", "level one data", 1);
  one.dir = "d1\xFF" "d2\xFF";
  one.nameInExtended = true;
  one.name = "f1";
  one.extras = {{0x40, "\x20\x00"s}, {0x00, "\x12\x34"s}};
  Scene scene(buildArchive({one, stored("after0", "zero", 0), stored("after1", "one", 1)}));
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Completed);
  EXPECT_EQ(files(scene.dest), (Files{{"d1/d2/f1", "level one data"}, {"after0", "zero"}, {"after1", "one"}}));
}

TEST(Run, DirectoryEntriesCreateTheirDirectories) {
  RawEntry sub = stored("", "", 2);
  sub.method = "-lhd-";
  sub.dir = "docs\xFF" "sub\xFF";
  RawEntry plain = stored("plain", "", 0);
  plain.method = "-lhd-";
  RawEntry empty = stored("", "", 1);
  empty.method = "-lhd-";
  empty.dir = "empty\xFF";
  Scene scene(buildArchive({sub, plain, empty, stored("docs/sub/f", "in sub")}));
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Completed);
  EXPECT_EQ(snapshot(scene.dest),
            (Files{{"docs", "<dir>"}, {"docs/sub", "<dir>"}, {"docs/sub/f", "in sub"}, {"empty", "<dir>"}}));
  EXPECT_TRUE(scene.host.skipped.empty());
}

// An older file is replaced by a complete new one, and no temporary file is
// left behind; the times come from the headers.
TEST(Run, ReplacesOlderFilesAndRestoresTimes) {
  RawEntry zero = stored("dos", "level zero", 0);
  zero.stamp = 0x58A6'5C21;  // 2024-05-06 11:33:02 as a DOS stamp
  RawEntry two = stored("sub/unix", "level two", 2);
  two.stamp = 1700000000;
  Scene scene(buildArchive({zero, two}));
  mkdir(scene.dest.c_str(), 0777);
  mkdir(scene.at("sub").c_str(), 0777);
  writeFile(scene.at("dos"), "an older and longer file");
  writeFile(scene.at("sub/unix"), "older");
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Completed);
  EXPECT_EQ(snapshot(scene.dest), (Files{{"dos", "level zero"}, {"sub", "<dir>"}, {"sub/unix", "level two"}}));
  EXPECT_EQ(modifiedTime(scene.at("dos")), dosTimeToUnixTime(zero.stamp));
  EXPECT_EQ(modifiedTime(scene.at("sub/unix")), 1700000000);
}

// Aborting in the middle of a large entry: its partial file is removed, an
// older file of that name is kept, and no further entry is touched.
TEST(Run, AbortDuringAnEntry) {
  const std::string big = randomBytes(1 << 20, 7);
  Scene scene(buildArchive({stored("small", "first"), stored("big", big), stored("last", "never")}));
  mkdir(scene.dest.c_str(), 0777);
  writeFile(scene.at("big"), "the old big");
  scene.host.abortAt = 30;
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Aborted);
  EXPECT_TRUE(r.extractionFailed);
  EXPECT_TRUE(scene.host.aborted);
  EXPECT_EQ(scene.host.finished, 1);
  EXPECT_EQ(snapshot(scene.dest), (Files{{"small", "first"}, {"big", "the old big"}}));
  EXPECT_EQ(scene.host.names, (std::vector<std::string>{"small", "big"}));
  ASSERT_FALSE(scene.host.progress.empty());
  EXPECT_LT(scene.host.progress.back(), 100u);
  // What an abort handler would remove is the partial file, already gone.
  EXPECT_NE(r.currentOutputPath, "big");
  EXPECT_EQ(modifiedTime(scene.at(r.currentOutputPath)), -1);
}

// An abort that comes while an entry without data is handled stops the run
// before the next entry.
TEST(Run, AbortBetweenEntries) {
  RawEntry d = stored("", "", 2);
  d.method = "-lhd-";
  d.dir = "d\xFF";
  RawEntry e = d;
  e.dir = "e\xFF";
  Scene scene(buildArchive({stored("a", "first"), d, e, stored("b", "never")}));
  scene.host.abortOnName = "d/";
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Aborted);
  EXPECT_TRUE(scene.host.aborted);
  EXPECT_EQ(snapshot(scene.dest), (Files{{"a", "first"}, {"d", "<dir>"}}));
  EXPECT_EQ(scene.host.names, (std::vector<std::string>{"a", "d/"}));
}

// The file being written never takes the place of an entry already out,
// even one named like it.
TEST(Run, TemporaryNamesNeverClobberEntries) {
  Scene scene(buildArchive({stored("~tovisfx0.tmp", "entry one"), stored("x", "entry two"),
                            stored("sub/~tovisfx0.tmp", "three"), stored("sub/y", "four")}));
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Completed);
  EXPECT_EQ(files(scene.dest), (Files{{"~tovisfx0.tmp", "entry one"},
                                      {"x", "entry two"},
                                      {"sub/~tovisfx0.tmp", "three"},
                                      {"sub/y", "four"}}));
}

// An output that cannot be written whole fails like a damaged entry, and the
// older file survives.
TEST(Run, WriteFailureIsNotSuccess) {
  const std::string big = randomBytes(256 << 10, 9);
  Scene scene(buildArchive({stored("small", "first"), stored("big", big), stored("last", "never")}));
  mkdir(scene.dest.c_str(), 0777);
  writeFile(scene.at("big"), "the old big");

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 64 << 10;
  auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  RunResult r = scene.run();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_EQ(r.end, RunEnd::EntryFailed);
  EXPECT_TRUE(r.extractionFailed);
  EXPECT_FALSE(scene.host.aborted);
  EXPECT_EQ(snapshot(scene.dest), (Files{{"small", "first"}, {"big", "the old big"}}));
  ASSERT_EQ(scene.host.messages.size(), 1u);
  EXPECT_EQ(scene.host.messages[0].first, MessageKind::WriteFailed);
  EXPECT_EQ(scene.host.messages[0].second, writeFailedText("big"));
}

// The pre-scan adds up every entry, whatever its level, method or header
// shape, and leaves the file where it was; progress is the share of it.
TEST(Run, PreScanAndProgress) {
  RawEntry one = stored("one", std::string(300, 'a'), 1);
  one.extras = {{0x7F, std::string(40, 'x')}};
  RawEntry dir = stored("", "", 0);
  dir.method = "-lhd-";
  dir.name = "d/";
  RawEntry odd = stored("odd", "", 2);
  odd.method = "-zz9-";
  odd.originalSize = 1000;  // skipped, still counted
  odd.extras = {{0x7F, std::string(300, 'x')}};  // a level-2 header longer than 255 bytes
  RawEntry two = stored("two", std::string(200, 'b'), 0);
  const std::string bytes = buildArchive({one, dir, odd, two});
  {
    TempDir t;
    writeFile(t.file("a.lzh"), bytes);
    OpenArchive a(t.file("a.lzh"));
    ASSERT_TRUE(a.ok);
    EntryList list;
    EXPECT_TRUE(readEntries(a.session.archiveFile, list));
    EXPECT_EQ(list.originalTotal, 1500u);
    // Every entry kept, each with its whole path (the long header's too).
    std::vector<std::string> paths;
    EntryCursor cursor{list.first, 0};
    while (const EntryHeader* h = nextKeptEntry(cursor)) paths.push_back(h->path);
    EXPECT_EQ(paths, (std::vector<std::string>{"one", "d/", "odd", "two"}));
    EXPECT_EQ(list.walk.status, HeaderStatus::End);
    freeEntries(list);
  }
  Scene scene(bytes);
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Completed);
  EXPECT_EQ(r.progressTotal, 1500u);
  EXPECT_EQ(r.progressDone, 1500u);
  // 300 of 1500 after the first entry, 1500 of 1500 after the last; above
  // 1000 the total is divided first (1500 / 100 = 15).
  EXPECT_EQ(scene.host.progress, (std::vector<uint32_t>{20, 100}));
  EXPECT_EQ(scene.host.names, (std::vector<std::string>{"one", "d/", "odd", "two"}));
}

// An archive in memory read through a stream without a buffer, which
// records where each run of reads starts: the first read, and each read
// that does not go on where the one before it ended.
class CountingStream {
 public:
  explicit CountingStream(std::string bytes) : bytes_(std::move(bytes)) {}
  FILE* open() {
    cookie_io_functions_t io{};
    io.read = [](void* c, char* buf, size_t size) -> ssize_t {
      auto& self = *static_cast<CountingStream*>(c);
      if (self.at_ != self.readEnd_) self.readsFrom.push_back(self.at_);
      const size_t n = self.at_ < self.bytes_.size() ? std::min(size, self.bytes_.size() - self.at_) : 0;
      memcpy(buf, self.bytes_.data() + self.at_, n);
      self.at_ += n;
      self.readEnd_ = self.at_;
      return static_cast<ssize_t>(n);
    };
    io.seek = [](void* c, off64_t* offset, int whence) {
      auto& self = *static_cast<CountingStream*>(c);
      const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(self.at_)
                                                                         : static_cast<off64_t>(self.bytes_.size());
      if (base + *offset < 0) return -1;
      self.at_ = static_cast<size_t>(base + *offset);
      *offset = static_cast<off64_t>(self.at_);
      return 0;
    };
    FILE* f = fopencookie(this, "rb", io);
    if (f) setvbuf(f, nullptr, _IONBF, 0);
    return f;
  }
  std::vector<uint64_t> readsFrom;

 private:
  std::string bytes_;
  size_t at_ = 0;
  size_t readEnd_ = SIZE_MAX;
};

// One run reads each header once: the progress total comes from the same
// walk as the entries (levels 0 to 2, a header past the first 4 KiB read, an
// entry whose data fills more than one read).
TEST(Run, ReadsEachHeaderOnce) {
  RawEntry longHeader = stored("long", "after a long header");
  longHeader.extras = {{0x7F, std::string(6000, 'x')}};
  const std::vector<RawEntry> entries = {stored("zero", "level 0", 0), stored("one", "level 1", 1), longHeader,
                                         stored("big", randomBytes(200000, 3)), stored("last", "the end")};
  std::vector<uint64_t> headers;
  std::string bytes;
  for (const RawEntry& e : entries) {
    headers.push_back(bytes.size());
    bytes += buildEntry(e);
  }
  headers.push_back(bytes.size());  // the end mark
  bytes += '\0';

  TempDir root;
  KeepWorkingDirectory keep;
  CountingStream counted(bytes);
  SfxSession s;
  s.archiveFile = counted.open();
  ASSERT_NE(s.archiveFile, nullptr);
  RunHost host;
  s.host = &host;
  const std::string dest = root.file("dest");
  s.destinationDir = duplicateText(dest.data(), dest.size());
  ASSERT_TRUE(enterDestination(s, s.destinationDir));
  EXPECT_EQ(extractionWorker(s), RunEnd::Completed);
  EXPECT_EQ(s.progress.progressTotal, s.progress.progressDone);
  EXPECT_EQ(files(dest).size(), entries.size());
  for (const uint64_t at : headers) {
    SCOPED_TRACE(at);
    EXPECT_EQ(std::count(counted.readsFrom.begin(), counted.readsFrom.end(), at), 1);
  }
  destroySession(s);
}

// A skipped entry that declares almost 4 GiB does not make the total wrap:
// progress moves by whole percents, at most once per value, never past 100.
TEST(Run, RunawayTotalsKeepProgressCoarse) {
  RawEntry odd = stored("odd", "????");
  odd.method = "-lh9-";
  odd.originalSize = 0xFFFFFF00;
  std::string data(300000, 'p');
  RawEntry big = stored("big", data);
  RawEntry plenty = stored("plenty", std::string(4000000, 'q'));
  for (const auto& entries : {std::vector<RawEntry>{odd, big}, std::vector<RawEntry>{big, plenty, odd}}) {
    Scene scene(buildArchive(entries));
    RunResult r = scene.run();
    EXPECT_EQ(r.end, RunEnd::Completed);
    EXPECT_EQ(r.progressTotal, 0xFFFFFF00ull + 300000 + (entries.size() == 3 ? 4000000 : 0));
    EXPECT_LE(scene.host.progress.size(), 101u);
    for (size_t i = 0; i < scene.host.progress.size(); ++i) {
      EXPECT_LE(scene.host.progress[i], 100u);
      if (i > 0) {
        EXPECT_GT(scene.host.progress[i], scene.host.progress[i - 1]);
      }
    }
  }
}

// Sizes that lead nowhere end the walk (the pre-scan's and the run's) as a
// damaged archive, as does a header cut short.
TEST(Run, DamagedSizesEndTheWalk) {
  RawEntry huge = stored("huge", "12345", 2);
  huge.packedSizeOverride = 0xFFFFFFFF;
  RawEntry wraps = stored("wraps", "abc", 1);
  wraps.extras = {{0x7F, std::string(30, 'x')}};
  wraps.packedSizeOverride = 2;  // less than its own extended headers
  const std::string good = buildArchive({stored("good", "ok")}, false);
  const std::string tail = buildArchive({stored("tail", "never")});
  struct Case {
    const char* what;
    std::string bytes;
    RunEnd end;
    Files landed;
  } cases[] = {
      {"packed size 0xFFFFFFFF", good + buildEntry(huge) + tail, RunEnd::Damaged, {{"good", "ok"}}},
      {"level-1 size below its extended headers", good + buildEntry(wraps) + tail, RunEnd::Damaged, {{"good", "ok"}}},
      {"header cut short", good + buildEntry(stored("cut", "x")).substr(0, 15), RunEnd::Damaged, {{"good", "ok"}}},
      // 65,535 is a length the format allows; the file ends inside it.
      {"level-2 size word past the end of the file",
       good + "\xFF\xFF-lh0-"s + std::string(13, '\0') + "\x02"s + std::string(300, '\0'), RunEnd::Damaged,
       {{"good", "ok"}}},
      {"level-2 size word below the shortest header",
       good + "\x10\x00-lh0-"s + std::string(13, '\0') + "\x02"s + std::string(300, '\0'), RunEnd::UnknownHeader,
       {{"good", "ok"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TempDir t;
      writeFile(t.file("a.lzh"), c.bytes);
      OpenArchive a(t.file("a.lzh"));
      ASSERT_TRUE(a.ok);
      EntryList list;
      EXPECT_TRUE(readEntries(a.session.archiveFile, list));  // returns at all
      EXPECT_EQ(list.walk.status == HeaderStatus::HeaderLength, c.end == RunEnd::UnknownHeader);
      freeEntries(list);
    }
    Scene scene(c.bytes);
    RunResult r = scene.run();
    EXPECT_EQ(r.end, c.end);
    // Shown by the run once, after the entries before it.
    ASSERT_EQ(scene.host.messages.size(), 1u);
    EXPECT_EQ(scene.host.messages[0].first,
              c.end == RunEnd::UnknownHeader ? MessageKind::UnknownHeader : MessageKind::ArchiveDamaged);
    Files landed = files(scene.dest);
    EXPECT_EQ(landed, c.landed);
    EXPECT_TRUE(scene.outside().empty());
  }
}

// With a taker the run hands each entry over, the file at its packed data,
// and writes nothing; the walk's end is told as in an extraction, and a
// taker that says no stops the run there.
namespace {
std::vector<std::string> taken;
bool takeData(ExtractionRun& run, const EntryHeader& h) {
  std::string data(h.packedSize, '\0');
  data.resize(fread(data.data(), 1, data.size(), run.archiveFile));
  taken.push_back(std::string(h.path) + "=" + data);
  return strcmp(h.path, "stop") != 0;
}
}  // namespace

TEST(Run, EntriesTakenInsteadOfExtracted) {
  RawEntry odd = stored("odd", "????");
  odd.method = "-lh8-";
  const std::string entries = buildArchive({stored("a", "one"), odd, stored("dir/b", "two", 0)}, false);
  struct Case {
    const char* what;
    std::string bytes;
    RunEnd end;
    std::vector<std::string> taken;
  } cases[] = {
      {"damaged behind the entries", entries + buildEntry(stored("cut", "x")).substr(0, 15), RunEnd::Damaged,
       {"a=one", "odd=????", "dir/b=two"}},
      {"a taker that stops", entries + buildArchive({stored("stop", "here"), stored("c", "three")}),
       RunEnd::EntryFailed, {"a=one", "odd=????", "dir/b=two", "stop=here"}},
      {"no entries", std::string(1, '\0'), RunEnd::Completed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    taken.clear();
    Scene scene(c.bytes);
    scene.takeEntry = takeData;
    RunResult r = scene.run();
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(scene.host.messages.size(), c.end == RunEnd::Damaged ? 1u : 0u);
    EXPECT_EQ(scene.host.names.size(), c.taken.size());
    EXPECT_TRUE(scene.host.skipped.empty());
    EXPECT_TRUE(snapshot(scene.dest).empty());
    EXPECT_TRUE(scene.outside().empty());
  }
}

// startExtraction on its thread, with a relative destination that is made
// absolute once: a second entering finds the same folder.
TEST(Run, StartExtractionOnAThread) {
  TempDir root;
  KeepWorkingDirectory keep;
  writeFile(root.file("a.lzh"), buildArchive({stored("x/y", "threaded")}));
  ASSERT_EQ(chdir(root.path().c_str()), 0);
  OpenArchive archive(root.file("a.lzh"));
  ASSERT_TRUE(archive.ok);
  RunHost host;
  SfxSession& s = archive.session;
  s.host = &host;
  free(s.destinationDir);
  s.destinationDir = duplicateText("rel/deeper", 10);
  ASSERT_TRUE(enterDestination(s, s.destinationDir));  // as the destination dialog does
  EXPECT_EQ(std::string(s.destinationDir), root.file("rel/deeper"));
  ASSERT_TRUE(startExtraction(s));
  ASSERT_TRUE(host.waitFinished());
  EXPECT_FALSE(host.aborted);
  EXPECT_EQ(snapshot(root.file("rel")), (Files{{"deeper", "<dir>"}, {"deeper/x", "<dir>"}, {"deeper/x/y", "threaded"}}));
}

// A destination that cannot be made is reported in the user's language:
// English when the language is not Japanese.
TEST(Run, DestinationThatCannotBeMade) {
  const struct {
    bool english;
    const char* text;
  } cases[] = {{false, kFolderText}, {true, "The folder cannot be created."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english ? "English" : "Japanese");
    TempDir root;
    KeepWorkingDirectory keep;
    writeFile(root.file("a.lzh"), buildArchive({stored("x", "never")}));
    writeFile(root.file("file"), "in the way");
    OpenArchive archive(root.file("a.lzh"));
    ASSERT_TRUE(archive.ok);
    RunHost host;
    SfxSession& s = archive.session;
    s.host = &host;
    s.englishTexts = c.english;
    free(s.destinationDir);
    std::string dest = root.file("file/sub");
    s.destinationDir = duplicateText(dest.data(), dest.size());
    EXPECT_FALSE(startExtraction(s));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].first, MessageKind::FolderCannotBeCreated);
    EXPECT_EQ(host.messages[0].second, c.text);
    EXPECT_EQ(host.finished, 0);
    EXPECT_EQ(snapshot(root.path()).size(), 2u);
  }
}

// Missing parents of the destination are all created.
TEST(Run, DestinationWithMissingParents) {
  Scene scene(buildArchive({stored("f", "deep")}));
  RunResult r = runArchive(scene.archive, scene.root.file("m/n/o"), scene.host);
  EXPECT_EQ(r.end, RunEnd::Completed);
  EXPECT_EQ(readFile(scene.root.file("m/n/o/f")), "deep");
}
