// Entry paths: the clean-up, the last check before any file operation, and
// hostile names at every header level landing inside the destination.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/extract.h"
#include "test_extract_support.h"

using namespace std::string_literals;
using namespace tovi;
using namespace tovi::test;

namespace {

std::string sanitized(std::string path) {
  char buf[platform::kMaxPath] = {};
  memcpy(buf, path.data(), path.size());
  sanitizeEntryPath(buf, '/');
  return buf;
}

// Splits "dir/name" at the last separator for the extended headers of levels
// 1 and 2, with the directory's "/" written as 0xFF the way archivers do.
std::pair<std::string, std::string> splitForExtendedHeaders(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return {"", path};
  std::string dir = path.substr(0, cut + 1);
  for (char& c : dir) {
    if (c == '/') c = '\xFF';
  }
  return {dir, path.substr(cut + 1)};
}

}  // namespace

TEST(EntryPath, Sanitize) {
  struct Case {
    const char* raw;
    const char* clean;
  } cases[] = {
      {"../../x", "x"},     {"/x", "x"},         {"./x", "x"},       {"C:/x", "x"},      {"a/../b", "a/b"},
      {"a/.cfg", "a/.cfg"}, {"a//b", "a//b"},    {"...", "..."},     {"./../.", ""},     {"C:", ""},
      {"C:..", ""},         {"C://x", "x"},      {"C:///x", "x"},    {"x/./y", "x/y"},   {"a.b/c..d", "a.b/c..d"},
      {".env", ".env"},     {"..foo", "..foo"},  {"a.b.", "a.b."},   {"a/..", "a/"},     {"/C:/../x", "x"},
      {"\x95\x5C/.x", "\x95\x5C/.x"},  // a two-byte character with a 0x5C trail byte is left whole
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitized(c.raw), c.clean) << c.raw;
  }
}

TEST(EntryPath, ContainedCheck) {
  struct Case {
    const char* path;
    bool contained;
  } cases[] = {
      {"x", true},         {"a/b", true},       {"a//b", true},     {"a/..x", true},     {"a/x..", true},
      {"a b/c", true},     {"/x", false},       {"\\x", false},     {"C:x", false},      {"a/../b", false},
      {"a\\..\\b", false}, {"a/./b", false},    {"...", false},     {"a/. ./b", false},  {"a/.. /b", false},
      {"..", false},       {"\x95\x5C..", false},  // the trail byte splits where the name is not Shift_JIS
      {"\x95\x5C.x", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isContainedPath(c.path), c.contained) << c.path;
  }
}

// A table of raw names, each at levels 0, 1 and 2: the file lands where the
// cleaned path says, or is refused, and nothing appears outside the
// destination.
TEST(EntryPath, HostileNamesStayInside) {
  struct Case {
    std::string raw;
    std::string lands;  // relative to the destination; empty: refused
  } cases[] = {
      {"../../x", "x"},
      {"/x", "x"},
      {"./x", "x"},
      {"C:/x", "x"},
      {"C://x", "x"},
      {"a/../b", "a/b"},
      {"a/.cfg", "a/.cfg"},
      {"a//b", "a/b"},
      {"..\\..\\x", "x"},
      {"\\\\server\\x", "server/x"},
      {"C:..\\..\\..\\x", "x"},
      {"...", ""},
      {"../...", ""},
      {"\x95\x5C../x", ""},        // 表../x
      {"\x95\x5C.. \\x", ""},      // ".. " is ".." to Windows
      {"\x95\x5C" "x", "\xE8\xA1\xA8x"},  // 表x lands under its UTF-8 name
  };
  for (const Case& c : cases) {
    for (int level = 0; level <= 2; ++level) {
      SCOPED_TRACE("level " + std::to_string(level) + " name " + c.raw);
      RawEntry e;
      e.level = level;
      e.data = "content of " + c.raw;
      if (level == 0) {
        e.name = c.raw;
      } else {
        std::tie(e.dir, e.name) = splitForExtendedHeaders(c.raw);
      }
      RawEntry after;
      after.name = "after";
      after.data = "next";
      Scene scene(buildArchive({e, after}));
      RunResult r = scene.run();
      EXPECT_EQ(r.end, RunEnd::Completed);
      EXPECT_TRUE(scene.outside().empty());
      std::map<std::string, std::string> expected = {{"after", "next"}};
      if (!c.lands.empty()) {
        expected[c.lands] = e.data;
        EXPECT_TRUE(scene.host.skipped.empty());
      } else {
        EXPECT_EQ(scene.host.skipped.size(), 1u);
      }
      EXPECT_EQ(files(scene.dest), expected);
    }
  }
}

TEST(EntryPath, TooLongPathIsSkipped) {
  RawEntry e;
  e.dir = std::string(200, 'd') + "\xFF";
  e.name = std::string(100, 'n');
  e.data = "x";
  RawEntry after;
  after.name = "after";
  after.data = "next";
  Scene scene(buildArchive({e, after}));
  RunResult r = scene.run();
  EXPECT_EQ(r.end, RunEnd::Completed);
  EXPECT_EQ(scene.host.skipped.size(), 1u);
  EXPECT_EQ(files(scene.dest), (std::map<std::string, std::string>{{"after", "next"}}));
}
