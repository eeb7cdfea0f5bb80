// tovisfx test: the verdict of each entry, the summary and the exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "lzh_builder.h"
#include "sfx/config.h"
#include "sfx/session.h"
#include "test_support.h"

namespace tovi::test {
namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

// `withErrors`: the messages on stderr come into `out` as well.
ToolRun runCommand(const std::string& command, const std::string& args, bool withErrors = false) {
  ToolRun r;
  const char* errors = withErrors ? " 2>&1" : " 2>/dev/null";
  FILE* p = popen((std::string("'") + TOVI_TOOL + "' " + command + " " + args + errors).c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int w = pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

ToolRun runTool(const std::string& args) { return runCommand("test", args); }

TEST(DecodeTool, OracleArchivesPass) {
  const ToolRun r = runTool(std::string("'") + TOVI_FIXTURES + "/oracle/lh5-l1.lzh'");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("hello.txt: OK\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt: OK\n"), std::string::npos) << r.out;  // 日本語
  EXPECT_NE(r.out.find("7 entries: 7 OK, 0 failed, 0 skipped"), std::string::npos) << r.out;
}

TEST(DecodeTool, VerdictsAndExitStatus) {
  TempDir dir;
  RawEntry good;
  good.name = "good.txt";
  good.data = "stored text";
  RawEntry bad = good;
  bad.name = "bad.txt";
  bad.crc = crc16(good.data) ^ 1;
  RawEntry unknown = good;
  unknown.name = "new.bin";
  unknown.method = "-lh9-";
  RawEntry cut = good;
  cut.name = "cut.txt";
  cut.originalSize = 100;  // the archive ends inside its data
  cut.crc = -2;
  cut.level = 0;  // a level-0 header without the CRC field
  struct Case {
    const char* name;
    std::string archive;
    int status;
    std::string expect;
  };
  const std::string whole = buildArchive({good, bad, unknown, good});
  const Case cases[] = {
      {"sound", buildArchive({good, good}), 0, "good.txt: OK\ngood.txt: OK\n2 entries: 2 OK, 0 failed, 0 skipped\n"},
      {"mixed", whole, 1,
       "good.txt: OK\nbad.txt: CRC error\nnew.bin: skipped\ngood.txt: OK\n4 entries: 2 OK, 1 failed, 1 skipped\n"},
      {"cut header", whole.substr(0, whole.size() - 20), 1,
       "good.txt: OK\nbad.txt: CRC error\nnew.bin: skipped\n3 entries: 1 OK, 1 failed, 1 skipped (archive damaged)\n"},
      {"cut data, no CRC", buildArchive({good, cut}, false), 1,
       "good.txt: OK\ncut.txt: damaged\n2 entries: 1 OK, 1 failed, 0 skipped\n"},
  };
  for (const Case& k : cases) {
    const std::string path = dir.file(std::string(k.name) + ".lzh");
    ASSERT_TRUE(writeFile(path, k.archive));
    const ToolRun r = runTool("'" + path + "'");
    EXPECT_EQ(r.status, k.status) << k.name;
    EXPECT_EQ(r.out, k.expect) << k.name;
  }
}

TEST(DecodeTool, SfxFilesAndUsage) {
  TempDir dir;
  RawEntry e;
  e.name = "in-sfx.txt";
  e.data = "payload";
  // A file that starts with "MZ": the configuration block at the offset
  // given, the archive right behind it.
  const std::string stub = "MZ" + std::string(998, '\0');
  const std::string sfx = stub + std::string(1, '\0') + buildArchive({e});
  ASSERT_TRUE(writeFile(dir.file("a.exe"), sfx));
  ToolRun r = runTool("--offset 1000 '" + dir.file("a.exe") + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "in-sfx.txt: OK\n1 entries: 1 OK, 0 failed, 0 skipped\n");

  for (const char* args : {"", "--offset", "--offset x a.lzh", "--bogus a.lzh", "a.lzh b.lzh"}) {
    EXPECT_EQ(runTool(args).status, 2) << args;
  }
  EXPECT_EQ(runTool("'" + dir.file("missing.lzh") + "'").status, 1);
}

// The tool opens an archive once, whatever it looks for in it: a plain
// archive, our block at a given offset, the archive behind another maker's
// self-extractor. Each command, with the opens of the file counted.
TEST(DecodeTool, OpensTheArchiveOnce) {
  TempDir dir;
  RawEntry e;
  e.name = "once.txt";
  e.data = "opened once";
  const std::string archive = buildArchive({e});
  std::string image(30000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7) % 251);
  struct Case {
    const char* name;
    std::string bytes;
    std::string options;
  };
  const Case cases[] = {
      {"plain archive", archive, ""},
      {"our block at a given offset", "MZ" + std::string(998, '\0') + std::string(1, '\0') + archive, "--offset 1000 "},
      {"another maker's self-extractor", "MZ" + image + archive, ""},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file("once.exe");
    const std::string counted = dir.file("opens");
    ASSERT_TRUE(writeFile(path, c.bytes));
    for (const std::string& command : {std::string("list"), std::string("test"), "extract -C '" + dir.file("out") + "'"}) {
      SCOPED_TRACE(std::string(c.name) + ": " + command);
      std::remove(counted.c_str());
      const std::string line = "LD_PRELOAD='" TOVI_COUNT_OPENS_LIB "' ASAN_OPTIONS=verify_asan_link_order=0 "
                               "TOVI_COUNT_OPENS='" + path + "' TOVI_COUNT_OPENS_OUT='" + counted + "' '" TOVI_TOOL
                               "' " + command + " " + c.options + "'" + path + "' >/dev/null 2>&1";
      EXPECT_EQ(system(line.c_str()), 0);
      EXPECT_EQ(readFile(counted), "1\n");
    }
  }
}

// Each fault class, made here: list, test and extract all end with status 1
// (list only where the headers show it), promptly, and extract writes no
// more than the data holds. Sound shapes that look odd pass.
TEST(DecodeTool, EveryCommandReportsTheFault) {
  TempDir dir;
  RawEntry good;
  good.name = "good.txt";
  good.data = "stored text";
  RawEntry noPacked = good;  // a compressed method with data, but no packed bytes
  noPacked.name = "empty.bin";
  noPacked.method = "-lh5-";
  noPacked.data = "";
  noPacked.originalSize = 100;
  RawEntry past = good;  // packed data past the end of the file
  past.name = "past.txt";
  past.packedSizeOverride = 1000;
  RawEntry huge = good;
  huge.name = "huge.txt";
  huge.packedSizeOverride = 0xFFFFFFFF;
  RawEntry level1 = good;
  level1.level = 1;
  level1.name = "l1.txt";
  level1.extras = {{0x7F, std::string(30, 'x')}};
  level1.packedSizeOverride = 2;
  RawEntry folder;
  folder.method = "-lhd-";
  folder.dir = "folder/";
  folder.packedSizeOverride = 0x01000000;  // one bit flipped
  // A real -lh5- entry whose header claims almost 4 GiB.
  std::string lying = readFile(std::string(TOVI_FIXTURES) + "/decode/lh5.lzh");
  ASSERT_GT(lying.size(), 21u);
  for (int i = 0; i < 4; ++i) lying[static_cast<size_t>(11 + i)] = i == 3 ? '\xF0' : '\0';
  RawEntry wide = good;  // a level-2 header of exactly 256 bytes
  wide.name = std::string(256 - 29, 'w');
  RawEntry odd = good;  // level 0 with S - N = 21, a shape no archiver writes
  odd.level = 0;
  odd.crc = -2;
  std::string unknown = buildEntry(odd);
  unknown[0] = static_cast<char>(unknown[0] + 1);
  unknown.insert(22 + odd.name.size(), 1, '\0');
  const std::string first = std::to_string(buildEntry(good).size());

  struct Case {
    const char* name;
    std::string archive;
    int list, test, extract;
    // Why the walk stopped, as list (after the entries before it) and
    // extract name it; empty where the headers are sound.
    std::string listCause, extractCause;
  };
  const std::string pastEnd = "the packed data run past the end of the file (header at offset " + first + ")";
  const Case cases[] = {
      {"packed size 0 for compressed data", buildArchive({good, noPacked}), 1, 1, 1, "", ""},
      {"packed data past the end", buildArchive({good, past}, false), 1, 1, 1,
       "the archive is damaged after 1 entry: " + pastEnd, "the archive is damaged: " + pastEnd},
      {"packed size 0xFFFFFFFF", buildArchive({good, huge, good}), 1, 1, 1,
       "the archive is damaged after 1 entry: " + pastEnd, "the archive is damaged: " + pastEnd},
      {"level-1 size below its extended headers", buildArchive({level1, good}), 1, 1, 1,
       "the archive is damaged after 0 entries: a packed size smaller than its extended headers (header at offset 0)",
       "the archive is damaged: a packed size smaller than its extended headers (header at offset 0)"},
      {"flipped bit in a folder's packed size", buildArchive({good, folder, good, good}), 1, 1, 1,
       "the archive is damaged after 1 entry: " + pastEnd, "the archive is damaged: " + pastEnd},
      {"unknown header shape", buildEntry(good) + unknown + buildArchive({good}), 1, 1, 1,
       "unknown header after 1 entry: a header size that fits no layout with its name length (header at offset " +
           first + ")",
       "unknown header: a header size that fits no layout with its name length (header at offset " + first + ")"},
      {"original size far beyond the data", lying, 0, 1, 1, "", ""},
      {"level-2 header of 256 bytes", buildArchive({wide, good}), 0, 0, 0, "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.file("a.lzh");
    ASSERT_TRUE(writeFile(path, k.archive));
    const ToolRun list = runCommand("list", "'" + path + "'", true);
    EXPECT_EQ(list.status, k.list);
    if (!k.listCause.empty()) {
      EXPECT_NE(list.out.find("a.lzh: " + k.listCause + "\n"), std::string::npos) << list.out;
    }
    EXPECT_EQ(runTool("'" + path + "'").status, k.test);
    TempDir out;
    const ToolRun extract = runCommand("extract", "-C '" + out.path() + "' '" + path + "'", true);
    EXPECT_EQ(extract.status, k.extract);
    if (!k.extractCause.empty()) {
      EXPECT_NE(extract.out.find("a.lzh: " + k.extractCause + "\n"), std::string::npos) << extract.out;
    }
    FILE* du = popen(("du -sb '" + out.path() + "' | cut -f1").c_str(), "r");
    long long bytes = -1;
    if (du) {
      if (fscanf(du, "%lld", &bytes) != 1) bytes = -1;
      pclose(du);
    }
    EXPECT_LT(bytes, static_cast<long long>(k.archive.size()) * 4 + (1 << 20));
  }
  // A folder where FILE should be is refused.
  for (const char* command : {"list", "test", "extract -C '/tmp'"}) {
    EXPECT_EQ(runCommand(command, "'" + dir.path() + "'").status, 1) << command;
  }
}

// Archives behind other makers' self-extractors: an MZ image of another
// length (our offset then lands in its image or its padding) or a non-MZ
// executable. The tool finds the first really valid header; a header-like
// pattern with a wrong checksum before it is passed over, and --offset
// still says where our configuration block is.
TEST(DecodeTool, FindsAForeignArchive) {
  TempDir dir;
  RawEntry e;
  e.name = "inside.txt";
  e.data = "found it";
  RawEntry l1 = e;
  l1.level = 1;
  std::string decoy = buildEntry(l1);  // a level-1 look-alike with a bad checksum
  decoy[1] = static_cast<char>(decoy[1] + 1);
  std::string image(30000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7) % 251);
  struct Case {
    const char* name;
    std::string prefix, archive;
  };
  const Case cases[] = {
      {"MZ image of another length", "MZ" + image, buildArchive({e})},
      {"MZ image padded with zeros", "MZ" + std::string(kConfigOffset + 1000, '\0'), buildArchive({e})},
      {"non-MZ executable, level 1", "\x7F" "ELF" + image.substr(0, 5000) + decoy, buildArchive({l1})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.file("foreign.exe");
    ASSERT_TRUE(writeFile(path, k.prefix + k.archive));
    const ToolRun list = runCommand("list", "'" + path + "'");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("Archive at offset " + std::to_string(k.prefix.size())), std::string::npos) << list.out;
    const ToolRun test = runTool("'" + path + "'");
    EXPECT_EQ(test.status, 0);
    EXPECT_EQ(test.out, "inside.txt: OK\n1 entries: 1 OK, 0 failed, 0 skipped\n");
  }
  // Garbage with no archive at all is still reported, not passed as empty.
  ASSERT_TRUE(writeFile(dir.file("none.exe"), "\x7F" "ELF" + image));
  EXPECT_EQ(runTool("'" + dir.file("none.exe") + "'").status, 1);
}

// A search that finds nothing leaves the walk where the layout puts the
// archive: never at a candidate it happened to probe last, which would hide
// the entries before it.
TEST(DecodeTool, AFruitlessSearchHidesNothing) {
  TempDir dir;
  std::string archive;
  for (const char* name : {"first.txt", "second.txt", "third.txt"}) {
    RawEntry e;
    e.level = 1;
    e.name = name;
    e.data = name;
    std::string entry = buildEntry(e);
    entry[1] = static_cast<char>(entry[1] + 1);  // the header checksum
    archive += entry;
  }
  archive += '\0';
  // Our own layout with an empty archive; the image holds a method id as
  // text, which the search probes and turns away.
  std::string image(kConfigOffset, 'Z');
  image.replace(0, 2, "MZ");
  image.replace(500, 12, "xx-lhd-xxxxx");
  uint8_t block[2048];
  const std::string config(reinterpret_cast<char*>(block), encodeConfigBlock(nullptr, block, sizeof block));
  struct Case {
    const char* name;
    std::string file;
    int status;
    std::string test;  // what `test` prints
  };
  const Case cases[] = {
      {"entries with bad header checksums behind another program", "\x7F" "ELF junk" + archive, 1, ""},
      {"our own SFX with an empty archive", image + config + '\0', 0,
       "0 entries: 0 OK, 0 failed, 0 skipped\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = dir.file("a.exe");
    ASSERT_TRUE(writeFile(path, k.file));
    const ToolRun test = runTool("'" + path + "'");
    EXPECT_EQ(test.status, k.status) << test.out;
    EXPECT_EQ(test.out.find("OK\n"), std::string::npos) << test.out;
    if (!k.test.empty()) {
      EXPECT_EQ(test.out, k.test);
    }
    EXPECT_EQ(runCommand("list", "'" + path + "'").status, k.status);
  }
}

}  // namespace
}  // namespace tovi::test
