// Names of the shortcut files, their targets and the launch path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/link_paths.h"

using namespace tovi;

// The cases show how the base name is chosen: a non-empty name wins as given, otherwise the
// target's last component is used without its last extension ("a.b.exe" gives "a.b"). Backslash,
// forward slash and the colon of "C:" all end a directory part, and a target ending in a separator
// gives an empty name.
TEST(ShortcutPaths, BaseName) {
  struct Case {
    const char* name;
    const char* target;
    const char* base;
  } cases[] = {
      {"", "bin\\tool.exe", "tool"},
      {"Tool Box", "bin\\tool.exe", "Tool Box"},
      {"", "tool", "tool"},
      {"", "a.b.exe", "a.b"},
      {"", "bin/readme.txt", "readme"},
      {"", "C:tool.exe", "tool"},
      {"", "", ""},
      {"", "dir\\", ""},
      // 表.exe: the trail byte 0x5C of 表 is part of the name.
      {"", "dir\\\x95\x5C.exe", "\x95\x5C"},
      {"", "\x95\x5C\x8E\xA6.exe", "\x95\x5C\x8E\xA6"},
  };
  for (const Case& c : cases) {
    // 260 bytes is the Windows MAX_PATH, the size every call in this file is given.
    char out[260];
    ASSERT_TRUE(shell::shortcutBaseName(c.name, c.target, out, sizeof out)) << c.target;
    EXPECT_STREQ(out, c.base) << "name '" << c.name << "' target '" << c.target << "'";
  }
}

// The link file path is the folder, one backslash, the name and ".lnk". An empty name is not
// refused and gives a file named only ".lnk".
TEST(ShortcutPaths, LinkTargetAndLaunch) {
  char link[260], target[260], launch[260];
  ASSERT_TRUE(shell::linkFilePath("C:\\ProgramData\\Programs", "tool", link, sizeof link));
  EXPECT_STREQ(link, "C:\\ProgramData\\Programs\\tool.lnk");
  ASSERT_TRUE(shell::linkFilePath("C:\\Desktop", "", link, sizeof link));
  EXPECT_STREQ(link, "C:\\Desktop\\.lnk");

  // Target and launch path differ only when the destination already ends in a separator. The
  // target adds no second one, but the launch path always adds one.
  struct Case {
    const char* dest;
    const char* file;
    const char* target;
    const char* launch;
  } cases[] = {
      {"C:\\Program Files\\App", "bin\\tool.exe", "C:\\Program Files\\App\\bin\\tool.exe",
       "C:\\Program Files\\App\\bin\\tool.exe"},
      // A destination ending in a separator: one in the target, two in the launch path.
      {"D:\\", "setup.exe", "D:\\setup.exe", "D:\\\\setup.exe"},
      {"C:\\App", "", "C:\\App\\", "C:\\App\\"},
      // A trailing 0x5C that is the second byte of 表 still gets a separator.
      {"C:\\\x95\x5C", "x.exe", "C:\\\x95\x5C\\x.exe", "C:\\\x95\x5C\\x.exe"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(shell::shortcutTargetPath(c.dest, c.file, target, sizeof target));
    EXPECT_STREQ(target, c.target);
    ASSERT_TRUE(shell::launchPath(c.dest, c.file, launch, sizeof launch));
    EXPECT_STREQ(launch, c.launch);
  }
}

TEST(ShortcutPaths, RefusedWhenTheFolderIsMissingOrTooLong) {
  // Eight spare bytes filled with 0x55 let the loop at the end catch any write past the 260 bytes
  // the calls are told they have.
  char out[260 + 8];
  memset(out, 0x55, sizeof out);
  EXPECT_FALSE(shell::linkFilePath("", "tool", out, 260));
  std::string folder(250, 'f');
  // 250 + 1 + 8 ("toolname") + 4 (".lnk") = 263 characters, already too many for 260 bytes.
  EXPECT_FALSE(shell::linkFilePath(folder.c_str(), "toolname", out, 260));
  EXPECT_TRUE(shell::linkFilePath(folder.c_str(), "tool", out, 260));  // 250 + 1 + 4 + 4 = 259
  std::string dest(200, 'd');
  std::string file(58, 'x');
  // 200 + 1 backslash + 58 = 259 characters, and the terminator takes the 260th byte.
  EXPECT_TRUE(shell::launchPath(dest.c_str(), file.c_str(), out, 260));  // 259 bytes
  EXPECT_EQ(strlen(out), 259u);
  file += "x";
  // With 59 bytes of file name the path is 260 characters and the terminator no longer fits.
  EXPECT_FALSE(shell::launchPath(dest.c_str(), file.c_str(), out, 260));
  EXPECT_FALSE(shell::shortcutTargetPath(dest.c_str(), (file + "x").c_str(), out, 260));
  std::string name(300, 'n');
  // Refused both for a given name that is too long and, with no name, for a target that is too
  // long.
  EXPECT_FALSE(shell::shortcutBaseName(name.c_str(), "", out, 260));
  EXPECT_FALSE(shell::shortcutBaseName("", name.c_str(), out, 260));
  for (size_t i = 260; i < sizeof out; ++i) EXPECT_EQ(out[i], 0x55) << "overrun";
}
