#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/header.h"
#include "lzh_builder.h"
#include "sfx/session.h"
#include "test_support.h"

using namespace std::string_literals;

using namespace tovi;
using namespace tovi::test;

namespace {

struct Walk {
  std::vector<EntryHeader> entries;
  std::vector<uint64_t> dataOffsets;
  HeaderStatus status = HeaderStatus::End;
  long endOffset = -1;  // where the walk ended
};

// Walks the archive held in `bytes`, read from memory.
Walk walk(const std::string& bytes, bool strict = false, long start = 0) {
  Walk w;
  MemoryFile file(bytes);
  uint8_t buffer[kMaxHeaderLength];
  const WalkInput input{file.get(), buffer};
  EntryWalk steps;
  steps.next = start;
#if !defined(TOVI_COMPACT)
  steps.strict = strict;
#else
  (void)strict;
#endif
  EntryHeader h;
  while (nextEntry(input, steps, h)) {
    w.entries.push_back(h);
    // The file stands at the packed data.
    uint64_t at = 0;
    EXPECT_TRUE(platform::tellFile(file.get(), at));
    w.dataOffsets.push_back(at);
  }
  w.status = steps.status;
  w.endOffset = steps.headerOffset;
  return w;
}

// The parser alone, over a buffer of exactly the bytes given (so that a read
// past them is a fault the sanitizer sees).
HeaderStatus parse(const std::string& bytes, EntryHeader& h, uint32_t& length) {
  const std::vector<uint8_t> exact(bytes.begin(), bytes.end());
  return parseEntryHeader(exact.data(), exact.size(), h, length);
}

}  // namespace

// Our reader against the listing the reference encoder prints for its own
// archives: every method at every header level.
TEST(HeaderReader, AgreesWithReferenceListings) {
  const char* methods[] = {"lh0", "lh1", "lh2", "lh3", "lh4", "lh5", "lh6", "lh7", "lzs", "lz5", "lz4"};
  for (const char* m : methods) {
    for (int level = 0; level <= 2; ++level) {
      std::string base = std::string(TOVI_FIXTURES) + "/oracle/" + m + "-l" + std::to_string(level);
      SCOPED_TRACE(base);
      Walk w = walk(readFile(base + ".lzh"));
      EXPECT_EQ(w.status, HeaderStatus::End);
      std::istringstream listing(readFile(base + ".txt"));
      std::string line;
      size_t i = 0;
      while (std::getline(listing, line)) {
        ASSERT_LT(i, w.entries.size());
        std::istringstream fields(line);
        std::string method, path;
        unsigned lvl, packed, original, crc;
        fields >> method >> lvl >> packed >> original >> std::hex >> crc;
        fields.get();
        std::getline(fields, path);
        const EntryHeader& h = w.entries[i++];
        EXPECT_EQ(method, h.methodId);
        EXPECT_EQ(lvl, h.level);
        EXPECT_EQ(packed, h.packedSize);
        EXPECT_EQ(original, h.originalSize);
        EXPECT_EQ(crc, h.crc);
        EXPECT_EQ(path, h.path);
        EXPECT_EQ(h.modifiedTime, level == 2 ? 1714979290 : dosTimeToUnixTime(h.timeStamp));
      }
      EXPECT_EQ(i, w.entries.size());
    }
  }
}

// The CRC and OS id fields follow from S - N at levels 0 and 1.
TEST(HeaderReader, SizeMinusNameLength) {
  struct Case {
    int extra;  // bytes after the name: S - N = 20 + extra
    bool ok, hasCrc;
    uint8_t osId;
  } cases[] = {
      {0, true, false, 0}, {1, false, false, 0}, {2, true, true, 0}, {3, false, false, 0}, {4, true, true, 'M'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    std::string name = "file.txt";
    std::string h;
    h += static_cast<char>(20 + c.extra + name.size());
    h += '\0';
    h += "-lh0-";
    putU32(h, 3);
    putU32(h, 3);
    putU32(h, 0);
    h += '\x20';
    h += '\0';
    h += static_cast<char>(name.size());
    h += name;
    std::string tail = "\x9D\x02M\0"s;  // CRC 0x029D, OS id 'M', one more byte
    h += tail.substr(0, c.extra);
    // Levels 0 and 1 read two bytes past offset S.
    Walk w = walk(h + "abc" + std::string(1, '\0'));
    if (!c.ok) {
      EXPECT_TRUE(w.entries.empty());
      EXPECT_EQ(w.status, HeaderStatus::NameLengthShape);
      EXPECT_TRUE(isUnknownShape(w.status));  // the run shows "Unknown header"
      continue;
    }
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].hasCrc, c.hasCrc);
    EXPECT_EQ(w.entries[0].osId, c.osId);
    if (c.hasCrc) {
      EXPECT_EQ(w.entries[0].crc, 0x029D);
    }
    EXPECT_STREQ(w.entries[0].path, "file.txt");
  }
}

TEST(HeaderReader, Level1ExtendedHeaders) {
  RawEntry e;
  e.level = 1;
  e.name = "base.txt";
  e.dir = "a\xFF" "b\xFF";
  e.data = "hello";
  e.extras = {{0x01, "c.txt"}, {0x40, "\x21\x00"s}, {0x7E, "ignored"}};
  RawEntry next;
  next.level = 1;
  next.name = "next";
  next.data = "xy";
  std::string archive = buildArchive({e, next});
  Walk w = walk(archive);
  ASSERT_EQ(w.entries.size(), 2u);
  const EntryHeader& h = w.entries[0];
  EXPECT_STREQ(h.path, "a/b/c.txt");
  EXPECT_EQ(h.packedSize, 5u);  // stored size minus the extended headers
  EXPECT_EQ(h.attribute, 0x21);
  // The file stands behind the last extended header: the data follow.
  EXPECT_EQ(archive.substr(static_cast<size_t>(w.dataOffsets[0]), 5), "hello");
  EXPECT_STREQ(w.entries[1].path, "next");
  EXPECT_EQ(archive.substr(static_cast<size_t>(w.dataOffsets[1]), 2), "xy");
}

TEST(HeaderReader, AttributeHeaderDependsOnOsId) {
  for (uint8_t os : {uint8_t{0}, uint8_t{'H'}, uint8_t{'M'}, uint8_t{'U'}, uint8_t{'w'}}) {
    RawEntry e;
    e.level = 2;
    e.name = "f";
    e.osId = os;
    e.extras = {{0x40, "\x07\x00"s}, {0x02, "d/"}};
    Walk w = walk(buildArchive({e}));
    ASSERT_EQ(w.entries.size(), 1u);
    bool taken = os == 0 || os == 'H' || os == 'M';
    EXPECT_EQ(w.entries[0].attribute, taken ? 0x07 : 0x20) << "os " << int(os);
    EXPECT_STREQ(w.entries[0].path, "d/f");  // the chain goes on after a skipped header
  }
}

TEST(HeaderReader, PathForms) {
  struct Case {
    int level;
    std::string dir, name, path;
  } cases[] = {
      {2, "a", "c", "ac"},  // no separator is inserted
      {2, "\x95\x5C\\", "x", "\x95\x5C/x"},
      {0, "", "\x95\x5C\\y", "\x95\x5C/y"},
      {0, "", "d\\e\xFF" "f", "d/e\xFF" "f"},  // level 0 keeps 0xFF
      {1, "\\top\\", "n", "/top/n"},
  };
  for (const Case& c : cases) {
    RawEntry e;
    e.level = c.level;
    e.dir = c.dir;
    e.name = c.name;
    Walk w = walk(buildArchive({e}));
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(std::string(w.entries[0].path), c.path);
  }
}

TEST(HeaderReader, TooLongPathIsMarked) {
  RawEntry e;
  e.dir = std::string(200, 'd') + "/";
  e.name = std::string(100, 'n');
  Walk w = walk(buildArchive({e}));
  ASSERT_EQ(w.entries.size(), 1u);
  EXPECT_TRUE(w.entries[0].pathTooLong);
  EXPECT_EQ(strlen(w.entries[0].path), 259u);
}

TEST(HeaderReader, Level2LongerThan255Bytes) {
  RawEntry e;
  e.dir = std::string(150, 'd') + "/";
  e.name = std::string(100, 'n');
  e.extras = {{0x7F, std::string(40, 'x')}};
  e.data = "payload";
  std::string bytes = buildArchive({e, RawEntry{}});
  Walk w = walk(bytes);
  ASSERT_EQ(w.entries.size(), 2u);
  EXPECT_EQ(strlen(w.entries[0].path), 251u);
  EXPECT_FALSE(w.entries[0].pathTooLong);
  EXPECT_EQ(bytes.substr(static_cast<size_t>(w.dataOffsets[0]), 7), "payload");
}

// Level-3 headers, level-2 headers past 4,096 bytes, the OS-9 level-2
// header without extended headers, and the extended headers of 64-bit sizes
// (0x42) and Unix times (0x54), each followed by a plain entry that the walk
// must reach.
TEST(HeaderReader, LargeHeadersSizesAndTimes) {
  const auto u32 = [](uint32_t v) { std::string s; putU32(s, v); return s; };
  const auto u64 = [&](uint64_t v) { return u32(static_cast<uint32_t>(v)) + u32(static_cast<uint32_t>(v >> 32)); };
  RawEntry three;
  three.level = 3;
  three.dir = "d\xFF";
  three.name = "three.txt";
  three.data = "level three";
  three.stamp = 1700000000;
  RawEntry big;  // a level-2 header of 5,000 bytes
  big.name = "big";
  big.data = "big one";
  big.extras = {{0x7F, std::string(5000 - 26 - 6 - 3, 'x')}};
  RawEntry longest = big;  // and of 65,535, the most its length can say
  longest.extras = {{0x7F, std::string(65535 - 26 - 6 - 3, 'x')}};
  RawEntry sizes;  // the base header's sizes are junk; 0x42 holds the true ones
  sizes.name = "sizes";
  sizes.data = "sixty-four";
  sizes.packedSizeOverride = 0xFFFFFFFF;
  sizes.originalSize = 0xFFFFFFFF;
  sizes.extras = {{0x42, u64(10) + u64(10)}};
  RawEntry unixTime;  // level 1: an MS-DOS stamp and the exact time beside it
  unixTime.level = 1;
  unixTime.name = "unix";
  unixTime.data = "time";
  unixTime.extras = {{0x54, u32(1234567890)}};
  RawEntry threeWithBoth = three;
  threeWithBoth.extras = {{0x42, u64(11) + u64(11)}, {0x54, u32(1600000000)}};
  // OS-9: a level-2 header of the shortest form, its length stated 2 short.
  std::string os9;
  putU16(os9, 24);
  os9 += "-lh0-";
  putU32(os9, 3);
  putU32(os9, 3);
  putU32(os9, 1500000000);
  os9 += "\x20\x02"s;
  putU16(os9, crc16("os9"));
  os9 += "9";
  putU16(os9, 0);
  os9 += "os9";

  struct Case {
    const char* name;
    std::string entry;
    std::string path, data;
    uint8_t level;
    uint64_t original;
    int32_t mtime;
  };
  const Case cases[] = {
      {"level 3", buildEntry(three), "d/three.txt", "level three", 3, 11, 1700000000},
      {"level 3 with 0x42 and 0x54", buildEntry(threeWithBoth), "d/three.txt", "level three", 3, 11, 1600000000},
      {"level 2 of 5,000 bytes", buildEntry(big), "big", "big one", 2, 7, 0x5A8C6000},
      {"level 2 of 65,535 bytes", buildEntry(longest), "big", "big one", 2, 7, 0x5A8C6000},
      {"OS-9 level 2 without extended headers", os9, "", "os9", 2, 3, 1500000000},
      {"64-bit sizes", buildEntry(sizes), "sizes", "sixty-four", 2, 10, 0x5A8C6000},
      {"Unix time over the MS-DOS time", buildEntry(unixTime), "unix", "time", 1, 4, 1234567890},
  };
  RawEntry next;
  next.name = "next";
  next.data = "after";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.entry + buildArchive({next});
    ASSERT_EQ(bytes.size() > 65535, c.entry.size() > 65535);
    const Walk w = walk(bytes, true);
    EXPECT_EQ(w.status, HeaderStatus::End);
    ASSERT_EQ(w.entries.size(), 2u);
    const EntryHeader& h = w.entries[0];
    EXPECT_STREQ(h.path, c.path.c_str());
    EXPECT_EQ(h.level, c.level);
    EXPECT_EQ(h.originalSize, c.original);
    EXPECT_EQ(h.packedSize, c.data.size());
    EXPECT_EQ(h.modifiedTime, c.mtime);
    EXPECT_TRUE(h.hasCrc);
    EXPECT_EQ(h.crc, crc16(c.data));
    EXPECT_EQ(bytes.substr(static_cast<size_t>(w.dataOffsets[0]), c.data.size()), c.data);
    EXPECT_STREQ(w.entries[1].path, "next");
  }
}

// Each new size ends as damage or an unknown shape, never a long read: a
// 0x42 that claims exabytes, level-3 lengths and extended sizes that cannot
// be.
TEST(HeaderReader, LargeFormsThatCannotBe) {
  const auto u32 = [](uint32_t v) { std::string s; putU32(s, v); return s; };
  const auto u64 = [&](uint64_t v) { return u32(static_cast<uint32_t>(v)) + u32(static_cast<uint32_t>(v >> 32)); };
  RawEntry good;
  good.name = "good";
  good.data = "ok";
  const std::string first = buildEntry(good);
  RawEntry exabytes = good;
  exabytes.extras = {{0x42, u64(uint64_t{1} << 62) + u64(uint64_t{1} << 62)}};
  RawEntry three;
  three.level = 3;
  three.name = "three";
  three.data = "3";
  const std::string level3 = buildEntry(three);
  std::string wrongWidth = level3;
  wrongWidth[0] = 2;
  std::string shortLength = level3;
  shortLength.replace(24, 4, u32(31));
  std::string hugeLength = level3;
  hugeLength.replace(24, 4, u32(0x7FFFFFFF));
  std::string extSize4 = level3;
  extSize4.replace(28, 4, u32(4));
  std::string chainPast = level3;
  chainPast.replace(28, 4, u32(0x100));
  RawEntry threeCrc = three;
  threeCrc.extras = {{0x00, std::string(2, '\x55')}};
  struct Case {
    const char* name;
    std::string bytes;
    bool strict;
    HeaderStatus status;
  };
  const Case cases[] = {
      {"0x42 of exabytes", buildEntry(exabytes) + first, false, HeaderStatus::DataPastEnd},
      {"level 3 without the word 4", wrongWidth, false, HeaderStatus::HeaderLength},
      {"level-3 length below the shortest", shortLength, false, HeaderStatus::HeaderLength},
      {"level-3 length past the longest header", hugeLength, false, HeaderStatus::HeaderLength},
      {"level-3 extended header of 4 bytes", extSize4, false, HeaderStatus::ExtendedSizeTooSmall},
      {"level-3 extended header past the header", chainPast, false, HeaderStatus::ChainPastHeader},
      {"level 3 cut short", level3.substr(0, 30), false, HeaderStatus::CutShort},
#if !defined(TOVI_COMPACT)
      {"level-3 header CRC", buildEntry(threeCrc), true, HeaderStatus::BadHeaderCrc},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walk w = walk(first + c.bytes, c.strict);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.endOffset, static_cast<long>(first.size()));
  }
}

TEST(HeaderReader, EndAndDamage) {
  RawEntry good;
  good.name = "ok";
  good.data = "1234";
  const std::string first = buildEntry(good);
  struct Case {
    std::string name, bytes;
    HeaderStatus status;
  };
  std::string shortS = first;
  shortS[0] = 20;
  std::string badExtSize = buildEntry(good);
  badExtSize[24] = 2;  // the first extended-header size below 3
  std::string pastEnd = buildEntry(good);
  pastEnd[24] = static_cast<char>(0xF0);  // runs past the header
  std::string level1Huge;
  {
    RawEntry e;
    e.level = 1;
    e.name = "x";
    e.extras = {{0x7F, "z"}};
    level1Huge = buildEntry(e);
    // First extended size at S: make it larger than the header buffer.
    size_t S = static_cast<uint8_t>(level1Huge[0]);
    level1Huge[S] = static_cast<char>(0xFF);
    level1Huge[S + 1] = static_cast<char>(0xFF);
  }
  Case cases[] = {
      {"empty file", "", HeaderStatus::End},
      {"zero byte", std::string(1, '\0'), HeaderStatus::End},
      {"S below 21", shortS, HeaderStatus::HeaderLength},
      {"extended size 2", badExtSize, HeaderStatus::ExtendedSizeTooSmall},
      {"chain past header", pastEnd, HeaderStatus::ChainPastHeader},
      {"level-1 extension too large", level1Huge, HeaderStatus::HeaderTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Walk w = walk(first + c.bytes);
    EXPECT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.status, c.status);
  }
}

// The size of a level-2 header is its whole 16-bit word: a low byte of 0 or
// below 21 is a header like any other, and the end mark is a zero byte that
// no level-2 header follows. One OS-9 archiver states the size 2 bytes short;
// its chain then ends 2 bytes past it, where the data begins.
TEST(HeaderReader, Level2SizeWord) {
  auto named = [](size_t headerLength, const std::string& data) {
    RawEntry e;
    e.name = std::string(headerLength - 29, 'n');  // 26 fixed + 3 of the name's extended header
    e.data = data;
    return e;
  };
  const std::string e256 = buildEntry(named(256, "first"));
  const std::string e259 = buildEntry(named(259, "second"));
  ASSERT_EQ(e256[0], '\0');
  ASSERT_EQ(e259[0], '\3');
  RawEntry plain;
  plain.name = "last";
  plain.data = "third";
  std::string os9 = buildEntry(plain);
  os9[0] = static_cast<char>(os9[0] - 2);  // the stated size, 2 short
  std::string os9Bad = os9;
  os9Bad[static_cast<uint8_t>(os9[0])] = 'x';  // the chain does not end there
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> data;  // what each entry's packed data begins with
    HeaderStatus status;
  };
  const Case cases[] = {
      {"256 and 259 bytes, then the end mark", e256 + e259 + '\0' + "trailing", {"first", "second"}, HeaderStatus::End},
      {"an end mark followed by zeros", e256 + std::string(40, '\0'), {"first"}, HeaderStatus::End},
      {"an end mark followed by a level-1 look-alike", e259 + '\0' + std::string(19, 'x') + '\1' + "xxxx",
       {"second"}, HeaderStatus::End},
      {"OS-9 size 2 short", os9 + e256 + '\0', {"third", "first"}, HeaderStatus::End},
      {"a chain 2 bytes past the size that goes on", os9Bad + '\0', {}, HeaderStatus::ChainPastHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walk w = walk(c.bytes);
    ASSERT_EQ(w.entries.size(), c.data.size());
    for (size_t i = 0; i < c.data.size(); ++i) {
      EXPECT_EQ(c.bytes.substr(static_cast<size_t>(w.dataOffsets[i]), c.data[i].size()), c.data[i]);
      EXPECT_EQ(w.entries[i].dataOffset, w.dataOffsets[i]);
    }
    EXPECT_EQ(w.status, c.status);
  }
}

// Sizes that run past the end of the file, or below what the header itself
// holds, end the walk as damage, never as the end of the archive.
TEST(HeaderReader, SizesPastTheFileAreDamage) {
  RawEntry good;
  good.name = "ok";
  good.data = "1234";
  RawEntry dir;
  dir.method = "-lhd-";
  dir.name = "";
  dir.dir = "folder/";
  RawEntry flipped = dir;
  flipped.packedSizeOverride = 0x10000;  // one bit flipped
  RawEntry past = good;
  past.packedSizeOverride = 5;  // one byte more than the file holds
  RawEntry huge = good;
  huge.packedSizeOverride = 0xFFFFFFFF;
  RawEntry level1 = good;
  level1.level = 1;
  level1.extras = {{0x7F, std::string(30, 'x')}};
  level1.packedSizeOverride = 2;  // less than its own extended headers
  struct Case {
    const char* name;
    std::string bytes;
    size_t entries;
    HeaderStatus status;
  };
  const Case cases[] = {
      {"directory with a flipped packed size", buildEntry(good) + buildEntry(flipped) + buildArchive({good, good}), 1,
       HeaderStatus::DataPastEnd},
      {"data one byte past the end", buildEntry(good) + buildEntry(past), 1, HeaderStatus::DataPastEnd},
      {"data ending at the end of the file", buildEntry(good) + buildEntry(good), 2, HeaderStatus::End},
      {"packed size 0xFFFFFFFF", buildEntry(huge) + buildArchive({good}), 0, HeaderStatus::DataPastEnd},
      {"level-1 size below its extended headers", buildEntry(level1) + buildArchive({good}), 0,
       HeaderStatus::PackedBelowExtended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walk w = walk(c.bytes);
    EXPECT_EQ(w.entries.size(), c.entries);
    EXPECT_EQ(w.status, c.status);
  }
}

// Every prefix of a header ends the walk cleanly, at every level: the parser
// finds it cut short without reading past the bytes it was given.
TEST(HeaderReader, TruncatedHeadersEndTheWalk) {
  for (int level = 0; level <= 2; ++level) {
    RawEntry e;
    e.level = level;
    e.name = "name.txt";
    e.dir = level ? "dir/" : "";
    e.nameInExtended = level == 1;
    std::string bytes = buildEntry(e);
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      SCOPED_TRACE("level " + std::to_string(level) + " cut " + std::to_string(cut));
      Walk w = walk(bytes.substr(0, cut));
      EXPECT_TRUE(w.entries.empty());
      EntryHeader h;
      uint32_t length = 0;
      EXPECT_EQ(parse(bytes.substr(0, cut), h, length), HeaderStatus::CutShort);
    }
    EntryHeader h;
    uint32_t length = 0;
    ASSERT_EQ(parse(bytes, h, length), HeaderStatus::Entry);
    EXPECT_EQ(length, bytes.size());  // no packed data: the header is all
  }
}

// Each cause that ends a walk, from a small crafted header behind a sound
// entry: the status names it, and the offset is the header's (the run shows
// an unknown shape as "Unknown header", damage as a damaged archive). A strict walk (the search for an
// archive in a foreign file) also checks the header checksum, the header CRC
// and the level.
TEST(HeaderReader, EachCauseEndsTheWalk) {
  RawEntry good;
  good.name = "ok";
  good.data = "1234";
  const std::string first = buildEntry(good);
  RawEntry zero = good;
  zero.level = 0;
  const std::string level0 = buildEntry(zero);

  std::string shortS = level0;
  shortS[0] = 20;  // the level byte would lie outside the header
  std::string level2Short = first;
  level2Short[0] = 25;
  level2Short[1] = 0;
  std::string nameShape;
  {
    RawEntry e = zero;
    e.crc = -2;  // S - N = 20 ...
    nameShape = buildEntry(e);
    nameShape[0] = static_cast<char>(nameShape[0] + 1);  // ... made 21
    nameShape.insert(22 + 2, 1, '\0');
  }
  std::string extSize2 = first;
  extSize2[24] = 2;
  std::string chainPast = first;
  chainPast[24] = static_cast<char>(0xF0);
  std::string level1Huge;
  {
    RawEntry e = good;
    e.level = 1;
    e.extras = {{0x7F, "z"}};
    level1Huge = buildEntry(e);
    const size_t S = static_cast<uint8_t>(level1Huge[0]);
    level1Huge[S] = static_cast<char>(0xFF);
    level1Huge[S + 1] = static_cast<char>(0xFF);
  }
  RawEntry below = good;
  below.level = 1;
  below.extras = {{0x7F, std::string(30, 'x')}};
  below.packedSizeOverride = 2;
  RawEntry past = good;
  past.packedSizeOverride = 5;
  std::string badSum = level0;
  badSum[1] = static_cast<char>(badSum[1] ^ 1);
  // Level 2 with a header-CRC extended header: first its CRC left 0, then
  // the right one (the CRC of the header with those two bytes as 0).
  RawEntry withCrc = good;
  withCrc.extras = {{0x00, std::string(2, '\0')}};
  std::string badCrc = buildEntry(withCrc);
  std::string soundCrc = badCrc;
  const size_t crcAt = soundCrc.size() - good.data.size() - 4;  // behind the type byte of the last extended header
  const uint16_t crc = crc16(soundCrc.substr(0, soundCrc.size() - good.data.size()));
  soundCrc[crcAt] = static_cast<char>(crc & 0xFF);
  soundCrc[crcAt + 1] = static_cast<char>(crc >> 8);
  RawEntry one = good;
  one.level = 1;
  std::string level4 = buildEntry(one);
  level4[20] = 4;  // read the level-1 way

  struct Case {
    const char* name;
    std::string bytes;  // behind the sound entry
    bool strict;
    HeaderStatus status;
    size_t entries;
  };
  const Case cases[] = {
      {"end mark", "\0"s, false, HeaderStatus::End, 1},
      {"end of the file", "", false, HeaderStatus::End, 1},
      {"size byte below 21", shortS, false, HeaderStatus::ShortHeaderSize, 1},
      {"level-2 length below 26", level2Short, false, HeaderStatus::HeaderLength, 1},
      {"S - N of 21", nameShape, false, HeaderStatus::NameLengthShape, 1},
      {"header cut short", first.substr(0, 30), false, HeaderStatus::CutShort, 1},
      {"extended header of 2 bytes", extSize2, false, HeaderStatus::ExtendedSizeTooSmall, 1},
      {"extended header past the level-2 length", chainPast, false, HeaderStatus::ChainPastHeader, 1},
      {"level-1 extended headers past 65535 bytes", level1Huge, false, HeaderStatus::HeaderTooLong, 1},
      {"level-1 packed size below its extended headers", buildEntry(below), false, HeaderStatus::PackedBelowExtended,
       1},
      {"packed data past the end", buildEntry(past), false, HeaderStatus::DataPastEnd, 1},
      {"checksum not checked", badSum + '\0', false, HeaderStatus::End, 2},
      {"header CRC not checked", badCrc + '\0', false, HeaderStatus::End, 2},
#if !defined(TOVI_COMPACT)
      {"checksum", badSum, true, HeaderStatus::BadChecksum, 1},
      {"sound checksum", level0 + '\0', true, HeaderStatus::End, 2},
      {"header CRC", badCrc, true, HeaderStatus::BadHeaderCrc, 1},
      {"sound header CRC", soundCrc + '\0', true, HeaderStatus::End, 2},
      {"level 4", level4, true, HeaderStatus::UnknownLevel, 1},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Walk w = walk(first + c.bytes, c.strict);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.entries.size(), c.entries);
    if (c.status != HeaderStatus::End) {
      EXPECT_EQ(w.endOffset, static_cast<long>(first.size()));
    }
  }
  // A walk that starts where the file cannot be read (past its end).
  const Walk w = walk(first, false, static_cast<long>(first.size()) + 100);
  EXPECT_EQ(w.status, HeaderStatus::Unreadable);
  EXPECT_TRUE(w.entries.empty());
}

TEST(DosTime, KnownStamps) {
  EXPECT_EQ(dosTimeToUnixTime(0x00210000u, 0), 315532800);
  EXPECT_EQ(dosTimeToUnixTime(0x28610000u, 0), 951868800);
  EXPECT_EQ(dosTimeToUnixTime(0x28610000u, -32400), 951868800 - 32400);
  EXPECT_EQ(dosTimeToUnixTime(0u, 3600), 0);
  // 2024-05-06 07:08:10
  EXPECT_EQ(dosTimeToUnixTime((44u << 25) | (5u << 21) | (6u << 16) | (7u << 11) | (8u << 5) | 5u, 0), 1714979290);
  // Month 13 counts like month 0: no crash, a definite value.
  EXPECT_EQ(dosTimeToUnixTime((20u << 25) | (13u << 21) | (1u << 16), 0),
            dosTimeToUnixTime((20u << 25) | (0u << 21) | (1u << 16), 0));
}
