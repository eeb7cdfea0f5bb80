// Names beyond Shift_JIS: the escaped units that carry them through the
// core's byte paths, code page 932's mapping both ways, the exact-name
// extended headers as the reader takes them and as the writer lays them down.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/header.h"
#include "encode/archive_writer.h"
#include "lzh_builder.h"
#include "platform/platform.h"
#include "sfx/session.h"
#include "base/text.h"
#include "test_support.h"

using namespace std::string_literals;
using namespace tovi;
using namespace tovi::test;

namespace {

std::string toArchive(const std::u16string& wide) {
  char out[platform::kMaxPath * 4];
  size_t n = 0;
  EXPECT_TRUE(platform::wideToArchive(reinterpret_cast<const uint16_t*>(wide.data()), wide.size(), out, sizeof out, &n));
  return std::string(out, n);
}

std::u16string toWide(const std::string& bytes, bool* exact = nullptr) {
  uint16_t out[platform::kMaxPath * 4];
  size_t n = platform::archiveToWide(bytes.data(), bytes.size(), out, sizeof out / sizeof out[0], exact);
  return std::u16string(reinterpret_cast<const char16_t*>(out), n);
}

std::string escaped(uint16_t unit) {
  char b[kEscapedUnitBytes];
  escapeUnit(unit, b);
  return std::string(b, sizeof b);
}

std::string utf16le(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

}  // namespace

// Code page 932's own mapping, both ways: the characters where Shift_JIS
// tables differ, and what it does not hold exactly (best fits are refused).
TEST(NameMapping, CodePage932BothWays) {
  struct Case {
    std::u16string wide;
    std::string bytes;
  } cases[] = {
      {u"\uFF5E", "\x81\x60"},          // FULLWIDTH TILDE
      {u"\u2460", "\x87\x40"},          // CIRCLED DIGIT ONE (NEC row 13)
      {u"\u2252", "\x81\xE0"},          // also at 0x8790 in row 13; 0x81E0 is canonical
      {u"\uFF71\uFF9E", "\xB1\xDE"},    // half-width katakana
      {u"\u8868\u793A", "\x95\x5C\x8E\xA6"},  // trail byte 0x5C
      {u"a/b\\c", "a/b\\c"},
      {u"\u00A5", escaped(0x00A5)},     // YEN SIGN is not 0x5C
      {u"\u00E9", escaped(0x00E9)},
      {u"\uD55C", escaped(0xD55C)},     // Hangul
      {u"\U0001F600", escaped(0xD83D) + escaped(0xDE00)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toArchive(c.wide), c.bytes);
    bool exact = false;
    EXPECT_EQ(toWide(c.bytes, &exact), c.wide);
    EXPECT_TRUE(exact);
  }
  // Row 13's second home of U+2252 reads as the same character.
  EXPECT_EQ(toWide("\x87\x90"), u"\u2252");
}

// An escaped unit keeps every byte rule of the core: its bytes are whole
// two-byte characters, never a separator, dot or 0x5C.
TEST(EscapedUnits, SurvivePathRules) {
  for (uint16_t unit : std::vector<uint16_t>{0x0080, 0x00E9, 0x5C5C, 0x2F2E, 0xD83D, 0xFFFF}) {
    const std::string e = escaped(unit);
    for (size_t i = 0; i < e.size(); i += 2) {
      EXPECT_TRUE(isSjisLeadByte(static_cast<uint8_t>(e[i])));
      EXPECT_TRUE(isEscapeLeadByte(static_cast<uint8_t>(e[i])));
      EXPECT_GE(static_cast<uint8_t>(e[i + 1]), 0x80);
      EXPECT_LE(static_cast<uint8_t>(e[i + 1]), 0xBF);
    }
    uint16_t back = 0;
    EXPECT_TRUE(unescapeUnit(e.data(), e.size(), &back));
    EXPECT_EQ(back, unit);
    std::string path = e + "\\" + e;
    unifySeparators(path.data(), 0, '/');
    EXPECT_EQ(path, e + "/" + e);
  }
  EXPECT_EQ(plainRunLength("ab\x95\x85" "c", 5), 5u);  // 0x85 as a trail byte
  EXPECT_EQ(plainRunLength(("ab" + escaped(0xE9)).c_str(), 6), 2u);
}

// Escapes that would name ASCII (a separator, a dot, a drive colon, NUL) or
// that are cut short do not decode: the path rules have already run on the
// bytes, so such a unit must not become a character after them.
TEST(EscapedUnits, RefusedForms) {
  for (uint16_t unit : std::vector<uint16_t>{0x002F, 0x005C, 0x002E, 0x003A, 0x0000, 0x007F}) {
    const std::string e = escaped(unit);
    uint16_t back = 1;
    EXPECT_FALSE(unescapeUnit(e.data(), e.size(), &back)) << unit;
    bool exact = true;
    EXPECT_EQ(toWide("a" + e), u"a\uFFFD\uFFFD");
    toWide(e, &exact);
    EXPECT_FALSE(exact);
  }
  const std::string e = escaped(0xE9);
  uint16_t back = 0;
  EXPECT_FALSE(unescapeUnit(e.data(), 3, &back));
  EXPECT_FALSE(unescapeUnit("\x85\x80\x85\x40", 4, &back));  // trail outside 0x80-0xBF
}

// The reader prefers the exact names of the 0x44/0x45 headers, whatever
// their order, and keeps the Shift_JIS ones otherwise.
TEST(HeaderReader, ExactNames) {
  struct Case {
    std::string dir, name;
    std::vector<std::pair<uint8_t, std::string>> extras;
    std::string path;
  } cases[] = {
      {"", "caf_.txt", {{0x44, utf16le(u"caf\u00E9.txt")}}, "caf" + escaped(0xE9) + ".txt"},
      {"_/", "x", {{0x45, utf16le(u"\uD55C\uFFFF")}}, escaped(0xD55C) + "/x"},
      {"_/", "_", {{0x45, utf16le(u"\u65E5\\sub/")}, {0x44, utf16le(u"\uFF5E")}}, "\x93\xFA/sub/\x81\x60"},
      {"d/", "n", {}, "d/n"},
  };
  for (const Case& c : cases) {
    RawEntry e;
    e.dir = c.dir;
    e.name = c.name;
    e.extras = c.extras;
    const std::string bytes = buildArchive({e});
    EntryHeader h;
    uint32_t length = 0;
    ASSERT_EQ(parseEntryHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), h, length),
              HeaderStatus::Entry);
    EXPECT_EQ(std::string(h.path), c.path);
    EXPECT_FALSE(h.pathTooLong);
  }
}

TEST(HeaderReader, ExactNameTooLongIsMarked) {
  RawEntry e;
  e.name = "short";
  e.extras = {{0x44, utf16le(std::u16string(100, u'\u00E9'))}};  // 400 bytes escaped
  const std::string bytes = buildArchive({e});
  EntryHeader h;
  uint32_t length = 0;
  ASSERT_EQ(parseEntryHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), h, length),
            HeaderStatus::Entry);
  EXPECT_TRUE(h.pathTooLong);
}

// The writer: a Shift_JIS name with one "_" per missing character (a
// surrogate pair is one character), and the exact form only for the part
// that needs it.
TEST(ArchiveWriter, FallbackAndExactNames) {
  struct Case {
    std::u16string dir, name;
    std::string fallbackDir, fallbackName;
    bool exactDir, exactName;
  } cases[] = {
      {u"", u"caf\u00E9.txt", "", "caf_.txt", false, true},
      {u"\u65E5\u672C", u"\U0001F600.txt", "\x93\xFA\x96\x7B/", "_.txt", false, true},
      {u"\uD55C\uAD6D", u"a.txt", "__/", "a.txt", true, false},
      {u"", u"\u8868\u793A.txt", "", "\x95\x5C\x8E\xA6.txt", false, false},
  };
  for (const Case& c : cases) {
    const std::string dir = toArchive(c.dir);
    const std::string path = (dir.empty() ? "" : dir + "/") + toArchive(c.name);
    const std::vector<uint8_t> h = encode::buildLevel2Header("-lh0-", 0, 0, 0, false, 0, path);
    // Walk the extended headers of the level-2 header.
    std::vector<std::pair<uint8_t, std::string>> found;
    size_t at = 24;
    size_t size = h[at] | (h[at + 1] << 8);
    at += 2;
    while (size != 0) {
      ASSERT_LE(at + size, h.size());
      found.push_back({h[at], std::string(h.begin() + static_cast<long>(at) + 1, h.begin() + static_cast<long>(at + size) - 2)});
      const size_t next = h[at + size - 2] | (h[at + size - 1] << 8);
      at += size;
      size = next;
    }
    auto value = [&](uint8_t type) -> std::string {
      for (auto& [t, d] : found) {
        if (t == type) return d;
      }
      return "(none)";
    };
    EXPECT_EQ(value(kExtendedName), c.fallbackName);
    EXPECT_EQ(value(kExtendedDirectory), c.fallbackDir.empty() ? "(none)" : c.fallbackDir);
    EXPECT_EQ(value(exactNameType(false)), c.exactName ? utf16le(c.name) : "(none)");
    EXPECT_EQ(value(exactNameType(true)), c.exactDir ? utf16le(c.dir + u"/") : "(none)");
  }
}
