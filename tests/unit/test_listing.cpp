// The listing that tovisfx list, list --json and test print, and the SFX's
// /L, /L=JSON and /T with them: columns, ratios, times and escaped names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/header.h"
#include "sfx/listing.h"
#include "base/text.h"
#include "sfx/session.h"

using namespace tovi;

namespace {

std::string printed;

void collect(const char* utf8, size_t length) { printed.append(utf8, length); }

EntryHeader entry(const std::string& path, uint64_t packed, uint64_t original, int32_t time) {
  EntryHeader h{};
  memcpy(h.methodId, "-lh5-", 6);
  h.level = 2;
  h.packedSize = packed;
  h.originalSize = original;
  h.modifiedTime = time;
  h.hasCrc = true;
  h.crc = 0x0A1F;
  h.attribute = 0x20;
  h.osId = 'M';
  h.dataOffset = 1234;
  copyText(h.path, sizeof h.path, path.c_str());
  return h;
}

// The archive bytes of one character that code page 932 lacks.
std::string escaped(uint16_t unit) {
  char bytes[kEscapedUnitBytes];
  escapeUnit(unit, bytes);
  return std::string(bytes, sizeof bytes);
}

// What one entry prints between the head and the totals.
std::string entryOutput(ListMode mode, const EntryHeader& h) {
  SfxSession session;
  Listing listing(collect, mode);
  printed.clear();
  beginListing(listing, session, false, 0);
  listEntry(listing, session, h);
  endListing(listing, true);
  const bool json = mode == ListMode::Json;
  const size_t head = printed.find(json ? "[" : "NAME\n") + (json ? 1 : 5);
  return printed.substr(head, printed.rfind(json ? "]}" : "1 entries") - head);
}

}  // namespace

// Ratios in tenths of a percent rounded half up, 64-bit sizes included;
// times in UTC over the whole 32-bit range, leap days included.
TEST(Listing, EntryLines) {
  struct Case {
    EntryHeader header;
    const char* line;
  } cases[] = {
      {entry("a.txt", 1, 16, 0), "-lh5-           1         16   6.3%  0A1F 1970-01-01 00:00:00 a.txt\n"},
      {entry("b", 3, 2000, 951782400), "-lh5-           3       2000   0.2%  0A1F 2000-02-29 00:00:00 b\n"},
      {entry("c", 300, 100, 951868800), "-lh5-         300        100 300.0%  0A1F 2000-03-01 00:00:00 c\n"},
      {entry("d", 5, 0, -1), "-lh5-           5          0      -  0A1F 1969-12-31 23:59:59 d\n"},
      {entry("e", 1, UINT64_MAX, INT32_MIN),
       "-lh5-           1 18446744073709551615   0.0%  0A1F 1901-12-13 20:45:52 e\n"},
      {entry("f", uint64_t{1} << 60, uint64_t{3} << 60, INT32_MAX),
       "-lh5-  1152921504606846976 3458764513820540928  33.3%  0A1F 2038-01-19 03:14:07 f\n"},
      {entry("g", 2, 3, -2077747200), "-lh5-           2          3  66.7%  0A1F 1904-02-29 00:00:00 g\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(entryOutput(ListMode::Text, c.header), c.line);
}

// Controls, C1 and bidirectional controls are escaped on a terminal; JSON
// escapes quotes, backslashes and controls only; pairs of escaped units
// make one character, a lone half none.
TEST(Listing, NamesEscaped) {
  const std::string name = "\x01\x1b\"\\" + escaped(0x202E) + escaped(0x85) + escaped(0xD83D) + escaped(0xDE00) +
                           escaped(0xD800) + "\x83\x74\x83\x40\x83\x43\x83\x8b";
  EntryHeader h = entry(name, 1, 1, 0);
  h.hasCrc = false;
  EXPECT_EQ(entryOutput(ListMode::Text, h),
            "-lh5-           1          1 100.0%     - 1970-01-01 00:00:00 "
            "\\x01\\e\"\\\\u202e\\u0085\xF0\x9F\x98\x80\xEF\xBF\xBD\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\n");
  h.modifiedTime = -5;
  EXPECT_EQ(entryOutput(ListMode::Json, h),
            "{\"method\":\"-lh5-\",\"level\":2,\"data_offset\":1234,\"packed_size\":1,\"original_size\":1,"
            "\"crc\":null,\"mtime\":-5,\"attribute\":32,\"os_id\":77,\"path\":\"\\u0001\\u001b\\\"\\\\"
            "\xE2\x80\xAE\xC2\x85\xF0\x9F\x98\x80\xEF\xBF\xBD\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\"}");
}

// The test's lines and totals, and its verdict on the run.
TEST(Listing, TestTotals) {
  SfxSession session;
  Listing listing(collect, ListMode::Test);
  printed.clear();
  beginListing(listing, session, true, 0);
  EntryHeader folder = entry("dir/", 0, 0, 0);
  memcpy(folder.methodId, "-lhd-", 6);
  EXPECT_TRUE(listEntry(listing, session, folder));
  EntryHeader unknown = entry("x", 0, 0, 0);
  memcpy(unknown.methodId, "-lh9-", 6);
  EXPECT_FALSE(listEntry(listing, session, unknown));
  EXPECT_FALSE(endListing(listing, false));
  EXPECT_EQ(printed, "dir/: OK\nx: skipped\n2 entries: 1 OK, 0 failed, 1 skipped (archive damaged)\n");
}

// The heads before the entries: the configuration (or none, or no SFX at
// all) as text and as JSON, with the archive's offset.
TEST(Listing, Heads) {
  char title[] = "T\x01", dest[] = "C:\\Program Files\\x", stored[] = "x", target[] = "x\\a.exe", run[] = "",
       name[] = "A \"b\"";
  SfxSession configured;
  configured.configPresent = true;
  configured.windowTitle = title;
  configured.destinationDir = dest;
  configured.storedDestination = stored;
  configured.useProgramFiles = true;
  configured.shortcutTarget = target;
  configured.shortcutName = name;
  configured.runAfterExtract = run;
  configured.startMenuOption = 2;
  configured.desktopOption = 7;
  SfxSession none;
  const std::string columns = "METHOD     PACKED   ORIGINAL  RATIO   CRC MODIFIED (UTC)      NAME\n";
  struct Case {
    ListMode mode;
    const SfxSession& session;
    bool isSfx;
    std::string head;
  } cases[] = {
      {ListMode::Text, configured, true,
       "SFX configuration\n  title           : T\\x01\n  destination     : x (under Program Files)\n"
       "  resolved        : C:\\Program Files\\x\n  shortcut target : x\\a.exe\n  shortcut name   : A \"b\"\n"
       "  start menu      : force\n  desktop         : 7\n  send to         : no\n  run after       : \n\n" +
           columns},
      {ListMode::Text, none, true,
       "SFX configuration\n  (none: title \"Tovi SFX\", extract into the current directory)\n\n" + columns},
      {ListMode::Text, configured, false, columns},
      {ListMode::Json, configured, true,
       "{\"config\":{\"title\":\"T\\u0001\",\"destination\":\"C:\\\\Program Files\\\\x\",\"destinationStored\":\"x\","
       "\"useProgramFiles\":true,\"shortcutTarget\":\"x\\\\a.exe\",\"startMenuOption\":2,\"desktopOption\":7,"
       "\"sendToOption\":0,\"runAfterExtract\":\"\",\"shortcutName\":\"A \\\"b\\\"\"},\"archive_offset\":4096,"
       "\"entries\":["},
      {ListMode::Json, none, false, "{\"config\":null,\"archive_offset\":4096,\"entries\":["},
  };
  for (const Case& c : cases) {
    Listing listing(collect, c.mode);
    printed.clear();
    beginListing(listing, c.session, c.isSfx, 4096);
    endListing(listing, true);
    EXPECT_EQ(printed.substr(0, c.head.size()), c.head);
  }
}
