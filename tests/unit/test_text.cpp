#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/text.h"

using namespace tovi;

TEST(AppendBackslash, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"C:", "C:\\"},
      {"C:\\", "C:\\"},
      {"\\", "\\"},
      {"C:\\Temp", "C:\\Temp\\"},
      // 0x95 0x5C is one character (表): its trail byte is no separator.
      {"C:\\\x95\x5C", "C:\\\x95\x5C\\"},
      // 0x80 is no lead byte of code page 932: Windows sees the backslash.
      {"a\x80\\", "a\x80\\"},
      // 0xA0-0xDF are single-byte katakana: a following backslash is one.
      {"a\xB1\\", "a\xB1\\"},
  };
  for (const Case& c : cases) {
    char buf[32];
    strcpy(buf, c.in);
    EXPECT_TRUE(appendBackslash(buf, sizeof buf));
    EXPECT_STREQ(buf, c.out) << "input " << c.in;
  }
}

TEST(AppendBackslash, RefusesWhenFull) {
  char buf[4] = "abc";
  EXPECT_FALSE(appendBackslash(buf, sizeof buf));
  EXPECT_STREQ(buf, "abc");
}

TEST(UnifyDirectorySeparators, KeepsTwoByteCharacters) {
  char text[] = "a\xFF" "b\\c/\x95\x5C" "d\xFF";
  unifyDirectorySeparators(text, '/');
  EXPECT_STREQ(text, "a/b/c/\x95\x5C" "d/");
  char dangling[] = "a\\\x95";  // a lead byte before the terminator ends the walk
  unifyDirectorySeparators(dangling, '/');
  EXPECT_STREQ(dangling, "a/\x95");
}

// The directory's rule up to its end, the name's behind it; a lead byte
// at the end of the directory pairs only with a byte that can be a second one.
TEST(UnifySeparators, DirectoryThenName) {
  struct Row {
    const char* directory;
    const char* name;
    const char* expected;
  } rows[] = {
      {"a\\b\xFF", "c\\d\xFF/", "a/b/c/d\xFF/"},
      {"\x81\xFF", "\\", "\x81\xFF/"},   // the lead byte takes 0xFF in the directory,
      {"x", "\x81\xFF\\", "x\x81\xFF/"},  // not in the name
      {"x\x95", "\x5C\\", "x\x95\x5C/"},   // a lead byte ending the directory pairs on,
      {"x\x95", "\xFF\\", "x\x95\xFF/"},   // only with a byte that can be a second one
      {"\x95", "", "\x95"},
      {"", "\x81\x7F\\", "\x81\x7F/"},
  };
  for (const Row& r : rows) {
    std::string text = std::string(r.directory) + r.name;
    unifySeparators(text.data(), strlen(r.directory), '/');
    EXPECT_EQ(text, r.expected) << r.directory << "|" << r.name;
  }
}

TEST(BackslashesToSlashes, PairsAndLoneBytes) {
  char text[] = "\x95\x5C\\x\xFF/\x81\x7F\\";
  unifySeparators(text, 0, '/');
  // 0x81 0x7F is no character: the 0x7F stays, the backslash after it turns.
  EXPECT_STREQ(text, "\x95\x5C/x\xFF/\x81\x7F/");
}
