// What extraction must never do, case by hostile case: write through a link
// inside the destination, replace a file with damaged data, lose a name's
// dots, or touch a file that happens to hold a temporary name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "archive/paths.h"
#include "archive/run.h"
#include "base/text.h"
#include "platform/platform.h"
#include "sfx/switches.h"
#include "test_extract_support.h"

using namespace tovi;
using namespace tovi::test;

namespace {

using Files = std::map<std::string, std::string>;

RawEntry stored(const std::string& name, const std::string& data) {
  RawEntry e;
  e.name = name;
  e.data = data;
  return e;
}

RawEntry directory(const std::string& dir) {
  RawEntry e;
  e.method = "-lhd-";
  e.dir = dir;
  for (char& c : e.dir) {
    if (c == '/') c = '\xFF';
  }
  return e;
}

// Whether the path is a symbolic link (not followed).
bool isLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// Names keep their dots: only "." and ".." components go. Two names that
// differ by a dot are two files.
TEST(ExtractSafety, NamesKeepTheirDots) {
  Scene scene(buildArchive({stored("cfg/.env", "dot env"), stored("cfg/env", "plain env"), stored(".hidden", "h"),
                            stored("..foo", "two dots"), stored("a.b.", "trailing dot"),
                            stored("./x/../y/.z", "inner dots")}));
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Completed);
  EXPECT_TRUE(scene.host.skipped.empty());
  EXPECT_EQ(files(scene.dest), (Files{{"cfg/.env", "dot env"},
                                      {"cfg/env", "plain env"},
                                      {".hidden", "h"},
                                      {"..foo", "two dots"},
                                      {"a.b.", "trailing dot"},
                                      {"x/y/.z", "inner dots"}}));
}

// A link that is already inside the destination is never written through,
// whatever the entry makes of it: the entry is refused, the run goes on,
// and nothing outside changes.
TEST(ExtractSafety, NeverThroughALink) {
  struct Case {
    const char* what;
    RawEntry entry;
  } cases[] = {
      {"a file below a linked folder", stored("link/pwned.txt", "pwned")},
      {"a file two levels below", stored("link/deeper/pwned.txt", "pwned")},
      {"a folder below a linked folder", directory("link/newdir/")},
      {"a file named like the link", stored("link", "over the link")},
      {"a file named like a link to a file", stored("filelink", "over the file link")},
      {"a file named like a dangling link", stored("dangling", "through a dangling link")},
      {"a file below a linked folder deeper in", stored("sub/inner/pwned.txt", "pwned")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene(buildArchive({c.entry, stored("after", "next")}));
    const std::string outside = scene.root.file("outside");
    mkdir(outside.c_str(), 0777);
    mkdir(scene.dest.c_str(), 0777);
    mkdir(scene.at("sub").c_str(), 0777);
    writeFile(outside + "/target.txt", "keep me");
    ASSERT_EQ(symlink(outside.c_str(), scene.at("link").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), scene.at("sub/inner").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/target.txt").c_str(), scene.at("filelink").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/made-through-link").c_str(), scene.at("dangling").c_str()), 0);

    RunResult r = scene.run();
    EXPECT_EQ(r.end, RunEnd::Completed);
    EXPECT_FALSE(r.extractionFailed);
    EXPECT_EQ(scene.host.skipped.size(), 1u);
    EXPECT_EQ(snapshot(outside), (Files{{"target.txt", "keep me"}}));
    EXPECT_TRUE(isLink(scene.at("link")));
    EXPECT_TRUE(isLink(scene.at("filelink")));
    EXPECT_TRUE(isLink(scene.at("dangling")));
    EXPECT_EQ(readFile(scene.at("after")), "next");
#if defined(TOVI_COMPACT)
    // The stub says so in a box.
    ASSERT_EQ(scene.host.messages.size(), 1u);
    EXPECT_EQ(scene.host.messages[0].first, MessageKind::LinkInTheWay);
#else
    EXPECT_TRUE(scene.host.messages.empty());
#endif
  }
}

// Damaged data never replaces a file that was there: the older file stays
// byte for byte and no temporary file is left. Without an older file the
// damaged output stays at its place, as it always did.
TEST(ExtractSafety, DamagedDataNeverReplacesAFile) {
  RawEntry badCrc = stored("keep.txt", "damaged bytes");
  badCrc.crc = 1;
  // Compressed data that is not what an encoder writes: it decodes to
  // something, but not to the file the CRC describes.
  RawEntry garbled = stored("keep.txt", std::string("\x13\x57\x9b\xdf\x02\x46\x8a\xce\xf1\x35\x79\xbd", 12));
  garbled.method = "-lh5-";
  garbled.originalSize = 40;
  garbled.crc = 0x1234;
  struct Case {
    const char* what;
    RawEntry entry;
  } cases[] = {
      {"stored data, CRC mismatch", badCrc},
      {"compressed data garbled", garbled},
  };
  for (const Case& c : cases) {
    for (bool older : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (older ? " over an older file" : " into a free place"));
      Scene scene(buildArchive({stored("first", "one"), c.entry}));
      mkdir(scene.dest.c_str(), 0777);
      if (older) writeFile(scene.at("keep.txt"), "the good old file");
      RunResult r = scene.run();
      EXPECT_EQ(r.end, RunEnd::EntryFailed);
      EXPECT_TRUE(r.extractionFailed);
      ASSERT_EQ(scene.host.messages.size(), 1u);
      EXPECT_EQ(scene.host.messages[0].first, MessageKind::CorruptFile);
      Files expected = {{"first", "one"}};
      if (older) {
        expected["keep.txt"] = "the good old file";
        // An abort reported now must not remove the good file.
        EXPECT_EQ(r.currentOutputPath, "");
      } else {
        EXPECT_EQ(access(scene.at("keep.txt").c_str(), F_OK), 0);
        expected["keep.txt"] = readFile(scene.at("keep.txt"));
      }
      EXPECT_EQ(files(scene.dest), expected);
    }
  }
}

// The overwrite policy decides over a file already in an entry's place, by
// the entry's time for Newer; a kept file is the policy's choice, not a
// fault, and a free place is always filled.
TEST(ExtractSafety, OverwritePolicyOverExistingFiles) {
  const uint32_t stamp = 0x5A8C6000;
  struct Case {
    Overwrite policy;
    long existingTime;  // relative to the entry's
    bool replaced;
  } cases[] = {
      {Overwrite::Always, -1000, true}, {Overwrite::Always, 1000, true}, {Overwrite::Skip, -1000, false},
      {Overwrite::Skip, 1000, false},   {Overwrite::Newer, -1000, true}, {Overwrite::Newer, 1000, false},
      {Overwrite::Newer, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "policy " << int(c.policy) << ", existing file " << c.existingTime << " s");
    RawEntry there = stored("there.txt", "from the archive");
    there.stamp = stamp;
    Scene scene(buildArchive({there, stored("free.txt", "new")}));
    scene.overwrite = static_cast<uint8_t>(c.policy);
    mkdir(scene.dest.c_str(), 0777);
    writeFile(scene.at("there.txt"), "already there");
    const time_t t = static_cast<time_t>(stamp + c.existingTime);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, scene.at("there.txt").c_str(), times, 0), 0);
    RunResult r = scene.run();
    EXPECT_EQ(r.end, RunEnd::Completed);
    EXPECT_FALSE(r.extractionFailed);
    EXPECT_TRUE(scene.host.skipped.empty());
    EXPECT_TRUE(scene.host.messages.empty());
    EXPECT_EQ(files(scene.dest),
              (Files{{"there.txt", c.replaced ? "from the archive" : "already there"}, {"free.txt", "new"}}));
    EXPECT_EQ(modifiedTime(scene.at("there.txt")), c.replaced ? static_cast<long>(stamp) : static_cast<long>(t));
  }
}

#if !defined(TOVI_COMPACT)
// The tool's --keep-damaged: the damaged data goes beside the older file
// under a marked name that no file holds yet.
TEST(ExtractSafety, KeepDamagedUnderAFreeMarkedName) {
  RawEntry bad = stored("keep.txt", "damaged bytes");
  bad.crc = 1;
  Scene scene(buildArchive({bad}));
  mkdir(scene.dest.c_str(), 0777);
  writeFile(scene.at("keep.txt"), "good");
  writeFile(scene.at("keep.txt.damaged"), "the user's own file");
  struct Kept : RunHost {
    std::vector<std::string> kept;
    void damagedKept(const char* path) override { kept.push_back(path); }
  };
  OpenArchive archive(scene.archive);
  ASSERT_TRUE(archive.ok);
  Kept host;
  KeepWorkingDirectory keep;
  archive.session.host = &host;
  archive.session.keepDamaged = true;
  free(archive.session.destinationDir);
  archive.session.destinationDir = duplicateText(scene.dest.c_str(), scene.dest.size());
  ASSERT_TRUE(enterDestination(archive.session, archive.session.destinationDir));
  EXPECT_EQ(extractionWorker(archive.session), RunEnd::EntryFailed);
  EXPECT_EQ(host.kept, (std::vector<std::string>{"keep.txt.damaged1"}));
  EXPECT_EQ(files(scene.dest), (Files{{"keep.txt", "good"},
                                      {"keep.txt.damaged", "the user's own file"},
                                      {"keep.txt.damaged1", "damaged bytes"}}));
}
#endif

// Temporary files are exclusive: whatever holds the next names (a file the
// user keeps, a link to a file outside, a dangling link) is passed over
// and stays as it was.
// A folder swapped for a link while its entry is written (after the
// temporary was made, before it is moved into place): the move is refused,
// and the temporary still goes, from the folder it was made in.
TEST(ExtractSafety, ATemporaryGoesWhenItsFolderBecameALink) {
  TempDir dir;
  KeepWorkingDirectory keep;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  mkdir("sub", 0777);
  mkdir("elsewhere", 0777);
  char temp[platform::kMaxPath];
  FILE* f = platform::createTemporary("sub/target", temp, sizeof temp);
  ASSERT_NE(f, nullptr);
  fputs("data", f);
  fclose(f);
  ASSERT_EQ(rename("sub", "moved"), 0);
  ASSERT_EQ(symlink("elsewhere", "sub"), 0);
  EXPECT_FALSE(platform::replaceWithTemporary(temp, "sub/target"));
  EXPECT_EQ(platform::removeFile(temp), 0);
  EXPECT_EQ(rmdir("moved"), 0) << "a file was left in the folder the temporary was made in";
  EXPECT_EQ(rmdir("elsewhere"), 0) << "a file was written through the link";
}

TEST(ExtractSafety, TemporaryFilesNeverTouchWhatIsThere) {
  TempDir dir;
  KeepWorkingDirectory keep;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  mkdir("sub", 0777);
  writeFile("outside.txt", "outside");
  char first[platform::kMaxPath];
  FILE* f = platform::createTemporary("sub/target", first, sizeof first);
  ASSERT_NE(f, nullptr);
  fclose(f);
  unlink(first);
  // The names that come next: "...-<n>.tmp" with n counting up.
  const std::string name = first;
  const size_t dash = name.rfind('-');
  const unsigned long n = std::stoul(name.substr(dash + 1));
  auto nth = [&](unsigned long k) { return name.substr(0, dash + 1) + std::to_string(n + k) + ".tmp"; };
  writeFile(nth(1), "the user's file");
  ASSERT_EQ(symlink((dir.path() + "/outside.txt").c_str(), nth(2).c_str()), 0);
  ASSERT_EQ(symlink((dir.path() + "/made-through-link").c_str(), nth(3).c_str()), 0);

  char temp[platform::kMaxPath];
  f = platform::createTemporary("sub/target", temp, sizeof temp);
  ASSERT_NE(f, nullptr);
  fputs("new", f);
  fclose(f);
  EXPECT_EQ(std::string(temp), nth(4));
  EXPECT_EQ(readFile(nth(1)), "the user's file");
  EXPECT_TRUE(isLink(nth(2)));
  EXPECT_TRUE(isLink(nth(3)));
  EXPECT_EQ(readFile("outside.txt"), "outside");
  EXPECT_EQ(access("made-through-link", F_OK), -1);
  EXPECT_TRUE(platform::replaceWithTemporary(temp, "sub/target"));
  EXPECT_EQ(readFile("sub/target"), "new");
}

// The names Windows refuses or would store under another name; the stub
// refuses them with a message.
TEST(ExtractSafety, NamesWindowsForbids) {
  struct Case {
    const char* path;
    bool forbidden;
  } cases[] = {
      {"a.txt", false},      {".env", false},     {"..foo", false},     {"dir/a b.txt", false}, {"CONSOLE", false},
      {"COM0", false},       {"com10.txt", false}, {"a.b.", true},       {"a ", true},           {"dir./x", true},
      {"CON", true},         {"con.txt", true},   {"dir/Nul", true},    {"COM1", true},         {"lpt9.log", true},
      {"a:b", true},         {"a<b", true},       {"a|b", true},        {"a?", true},           {"a*", true},
      {"a\"b", true},        {"a\x01" "b", true}, {"a\x1b[31m", true},
      {"\x95\x7C" "b", false},  // a two-byte character whose trail byte is "|"
      {"con .txt", true},    {"CONIN$", true},    {"conout$.log", true}, {"conin", false},       {"y\x80:stream", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowsForbidsName(c.path), c.forbidden) << c.path;
  }
  // COM and LPT with a superscript digit name the same devices.
  for (uint16_t digit : {uint16_t{0xB9}, uint16_t{0xB2}, uint16_t{0xB3}}) {
    for (const char* stem : {"COM", "lpt"}) {
      char name[16] = {};
      strcpy(name, stem);
      escapeUnit(digit, name + 3);
      EXPECT_TRUE(windowsForbidsName(name)) << stem << " " << digit;
      strcat(name, ".txt");
      EXPECT_TRUE(windowsForbidsName(name)) << stem << " " << digit;
    }
  }
}

// Every byte around code page 932's lead ranges, before a separator, a
// colon or a "|" in every position of a path: only a real lead byte (0x81-
// 0x9F, 0xE0-0xFC) takes the byte behind it into its character. Windows
// converts any other byte alone and sees the separator or colon behind it,
// and so must every path rule.
TEST(ExtractSafety, LeadBytesAreCodePage932s) {
  struct Row {
    uint8_t byte;
    bool lead;
  } rows[] = {{0x7F, false}, {0x80, false}, {0x81, true},  {0x9F, true},  {0xA0, false},
              {0xDF, false}, {0xE0, true},  {0xFC, true},  {0xFD, false}, {0xFE, false}};
  for (const Row& r : rows) {
    const std::string b(1, static_cast<char>(r.byte));
    SCOPED_TRACE(static_cast<int>(r.byte));
    for (const std::string& head : {std::string(), std::string("d/"), std::string("d\\e/")}) {
      // A backslash behind the byte: a separator unless it is a trail byte.
      std::string unified = head + "x" + b + "\\f";
      unifyDirectorySeparators(unified.data(), '/');
      EXPECT_EQ(unified.substr(unified.size() - 2), r.lead ? "\\f" : "/f") << head;
      char ending[32];
      snprintf(ending, sizeof ending, "%sx%s\\", head.c_str(), b.c_str());
      ASSERT_TRUE(appendBackslash(ending, sizeof ending));
      EXPECT_EQ(std::string(ending), head + "x" + b + (r.lead ? "\\\\" : "\\")) << head;
      // "|" (0x7C) can be a trail byte; ":" (0x3A) cannot, and after a
      // byte that is no lead byte it names a data stream.
      EXPECT_EQ(windowsForbidsName((head + "x" + b + "|s").c_str()), !r.lead) << head;
      if (!r.lead) {
        EXPECT_TRUE(windowsForbidsName((head + "y" + b + ":stream").c_str())) << head;
      }
      std::string slashes = head + "x" + b + "\\f";
      unifySeparators(slashes.data(), 0, '/');
      EXPECT_EQ(slashes.substr(slashes.size() - 2), r.lead ? "\\f" : "/f") << head;
    }
  }
}
