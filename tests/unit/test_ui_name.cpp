// The progress window's name label: separator unification and the shortening
// of names that are too wide, run with stand-in text measurements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/name_fit.h"

using namespace tovi;

namespace {

// One pixel per byte and none for a dot, so that a pass with "..." can be
// narrower than the text before it; fails from call number `failAt` on (0:
// never).
struct Measure {
  int calls = 0;
  int failAt = 0;
  static bool width(void* context, const char* text, size_t length, long* cx) {
    auto* self = static_cast<Measure*>(context);
    ++self->calls;
    if (self->failAt != 0 && self->calls >= self->failAt) return false;
    EXPECT_EQ(length, strlen(text));
    long width = 0;
    for (size_t i = 0; i < length; ++i) width += text[i] == '.' ? 0 : 1;
    *cx = width;
    return true;
  }
};

std::string fit(const std::string& path, long labelWidth, int failAt = 0) {
  Measure m;
  m.failAt = failAt;
  char shown[ui::kShownNameSize + 8];
  memset(shown, 0x55, sizeof shown);
  ui::fitEntryName(path.c_str(), shown, &Measure::width, &m, labelWidth);
  for (size_t i = ui::kShownNameSize; i < sizeof shown; ++i) EXPECT_EQ(shown[i], 0x55) << "overrun";
  return shown;
}

}  // namespace

TEST(NameLabel, FitsAndShortens) {
  struct Case {
    const char* path;
    long width;
    const char* shown;
  } cases[] = {
      // Fits: only the separators change (a cx equal to the width fits).
      {"dir\\sub\\file.txt", 200, "dir/sub/file.txt"},
      {"dir\\sub\\file.txt", 15, "dir/sub/file.txt"},
      {"a\xFF" "b", 200, "a/b"},
      // 表 is 0x95 0x5C: its trail byte stays, the lone backslash turns.
      {"\x95\x5C\\a", 200, "\x95\x5C/a"},
      // 0x80 is no lead byte for the label: the backslash behind it turns.
      {"\x80\\a", 200, "\x80/a"},
      {"", 0, ""},
      // First pass: h = 9, the byte behind the middle is "/" (k = 1).
      {"dir/subdir/file.txt", 17, "dir/subdi.../file.txt"},
      // Second pass: h = 9 again, "f" behind the middle (k = 2).
      {"dir/subdir/file.txt", 16, "dir/subdi...ile.txt"},
      // A cut ending on a lead byte drops it from the head.
      {"a\x95\x5C" "bc", 4, "a...c"},
      // Never fits: passes go on until fewer than two bytes remain.
      {"abcdefgh", 0, "a..."},
      {"x", 0, "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(fit(c.path, c.width), c.shown) << "path " << c.path << " width " << c.width;
}

TEST(NameLabel, MeasurementFailures) {
  // No device context: the unified path whole, however wide.
  char shown[ui::kShownNameSize];
  ui::fitEntryName("dir\\subdir\\file.txt", shown, nullptr, nullptr, 1);
  EXPECT_STREQ(shown, "dir/subdir/file.txt");
  // The first measurement fails: nothing is cut.
  EXPECT_EQ(fit("dir/subdir/file.txt", 1, 1), "dir/subdir/file.txt");
  // A later one fails: the text of the last pass stays.
  EXPECT_EQ(fit("dir/subdir/file.txt", 1, 2), "dir/subdi.../file.txt");
}

TEST(NameLabel, LongPathsStayInBounds) {
  // Longer than a path can be: cut to 259 bytes, and every pass stays inside
  // the buffers, also with two-byte characters all the way.
  std::string ascii(400, 'a');
  EXPECT_EQ(fit(ascii, 100000), std::string(259, 'a'));
  std::string kanji;
  for (int i = 0; i < 200; ++i) kanji += "\x95\x5C";
  std::string shown = fit(kanji, 10);
  EXPECT_LE(shown.size(), 13u);
  EXPECT_NE(shown.find("..."), std::string::npos);
  for (long width : {0L, 3L, 50L, 258L}) {
    std::string cut = fit(ascii, width);
    EXPECT_LE(cut.size() - 3, static_cast<size_t>(std::max(width, 1L)));
    EXPECT_EQ(cut.find("..."), cut.find('.'));
  }
}
