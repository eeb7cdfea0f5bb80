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

TEST(BackslashesToSlashes, PairsAndLoneBytes) {
  char text[] = "\x95\x5C\\x\xFF/\x81\x7F\\";
  backslashesToSlashes(text, strlen(text));
  // 0x81 0x7F is no character: the 0x7F stays, the backslash after it turns.
  EXPECT_STREQ(text, "\x95\x5C/x\xFF/\x81\x7F/");
}
