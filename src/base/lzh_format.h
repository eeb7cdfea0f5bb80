// The LZH format as the readers and the writer both see it: the methods
// (id, kind, dictionary, length bias), the extended-header types of names
// and the shape of the static-Huffman block (-lh4- to -lh7-). Facts of the
// format only; how a side stores or looks up its codes stays with that side.
#pragma once

#include <cstdint>

namespace tovi {

// --- Methods ------------------------------------------------------------------

// The method ids in table order; an id's position is its methodIndex.
constexpr int kMethodCount = 12;  // also the index of "no such method"
enum MethodIndex : int32_t {
  kLh0 = 0, kLh1, kLh2, kLh3, kLh4, kLh5, kLh6, kLh7, kLzs, kLz5, kLz4, kLhd,
};

// Symbols 0-255 are literals; a match of length n is symbol n + kLengthBias
// (the shortest match is kMinMatch bytes, but 2 in -lzs-).
constexpr int kMinMatch = 3;
constexpr int kLengthBias = 256 - kMinMatch;

// What an entry's data is: a copy of the file, a compressed stream, or
// nothing (a folder); Unknown is no row's kind but that of an id outside the
// table.
enum class MethodKind : uint8_t { Stored, Compressed, Directory, Unknown };

struct MethodRow {
  char id[6];              // "-lh5-"
  MethodKind kind;
  uint8_t dictionaryBits;  // base-2 logarithm of the window; 0 where nothing refers back
  uint8_t lengthBias;      // a match of n bytes is symbol n + lengthBias; 0 without matches
};

// Every method, one row each, by methodIndex. The decoders beside it are in
// decode/decode.cpp (kEntryDecoders); the encoder writes the rows it names in
// encode/encoder.h.
inline constexpr MethodRow kMethods[kMethodCount] = {
    {"-lh0-", MethodKind::Stored, 0, 0},
    {"-lh1-", MethodKind::Compressed, 12, kLengthBias},
    {"-lh2-", MethodKind::Compressed, 13, kLengthBias},
    {"-lh3-", MethodKind::Compressed, 13, kLengthBias},
    {"-lh4-", MethodKind::Compressed, 12, kLengthBias},
    {"-lh5-", MethodKind::Compressed, 13, kLengthBias},
    {"-lh6-", MethodKind::Compressed, 15, kLengthBias},
    {"-lh7-", MethodKind::Compressed, 16, kLengthBias},
    {"-lzs-", MethodKind::Compressed, 11, kLengthBias + 1},
    {"-lz5-", MethodKind::Compressed, 12, kLengthBias},
    {"-lz4-", MethodKind::Stored, 0, 0},
    {"-lhd-", MethodKind::Directory, 0, 0},
};

// Position of the 5-byte id in the table, or kMethodCount when unknown.
constexpr int32_t findMethodIndex(const char* methodId) {
  int32_t i = 0;
  for (; i < kMethodCount; ++i) {
    int k = 0;
    while (k < 5 && kMethods[i].id[k] == methodId[k]) ++k;
    if (k == 5) break;
  }
  return i;
}

constexpr MethodKind methodKind(int32_t methodIndex) {
  return methodIndex >= 0 && methodIndex < kMethodCount ? kMethods[methodIndex].kind : MethodKind::Unknown;
}

constexpr int32_t kMaxDictionaryBits = 16;
constexpr uint32_t kMaxDictionarySize = 1u << kMaxDictionaryBits;

// --- Headers --------------------------------------------------------------------
//
// Every level begins with the same 21 bytes (little-endian numbers):
// byte 0 the header size (levels 0, 1: the low byte of the length minus 2;
// level 2: the low byte of the 16-bit length; level 3: the word 4, the width
// of its extended-header sizes), byte 1 the checksum of levels 0 and 1 (level
// 2: the length's high byte), then the fields below up to the level byte.

constexpr uint32_t kMethodAt = 2;
constexpr uint32_t kPackedSizeAt = 7;
constexpr uint32_t kOriginalSizeAt = 11;
constexpr uint32_t kTimeStampAt = 15;  // MS-DOS time (levels 0, 1) or Unix time (levels 2, 3)
constexpr uint32_t kAttributeAt = 19;
constexpr uint32_t kLevelAt = 20;
constexpr uint32_t kSharedLength = 21;
// Levels 0 and 1: the name's length, the name, then the CRC-16 and OS id
// when the header size leaves room for them.
constexpr uint32_t kNameLengthAt = 21;
constexpr uint32_t kNameAt = 22;
// Levels 2 and 3: the CRC-16 of the data, the OS id, then (level 3: the
// 32-bit length and) the size of the first extended header.
constexpr uint32_t kCrcAt = 21;
constexpr uint32_t kOsIdAt = 23;
constexpr uint32_t kLevel2FirstExtendedAt = 24;
constexpr uint32_t kMinLevel2Length = kLevel2FirstExtendedAt + 2;
constexpr uint32_t kLevel3LengthAt = 24;
constexpr uint32_t kLevel3FirstExtendedAt = 28;
constexpr uint32_t kMinLevel3Length = kLevel3FirstExtendedAt + 4;
constexpr uint16_t kLevel3SizeWidth = 4;  // the word at byte 0 of a level-3 header

// Longest header taken, extended headers included: what a level-2 header's
// 16-bit length can say. The reader's header buffer holds one whole.
constexpr uint32_t kMaxHeaderLength = 65535;

// The OS id our encoder writes: MS-DOS, whose attribute byte it sets.
constexpr uint8_t kOsIdMsDos = 'M';
// The ids whose attribute extended header holds an MS-DOS attribute (0: none given).
constexpr bool osIdHasDosAttribute(uint8_t osId) { return osId == 0 || osId == 'H' || osId == kOsIdMsDos; }

// Extended-header types. An extended header is its type, its data and the
// size of the next one (2 bytes; level 3: 4 bytes); its own size counts all three.
constexpr uint8_t kExtendedHeaderCrc = 0x00;  // CRC-16 of the whole header, taken with these 2 bytes as 0
constexpr uint8_t kExtendedAttribute = 0x40;  // 2 bytes, the low one an MS-DOS attribute
constexpr uint8_t kExtendedSizes = 0x42;      // 64-bit packed and original sizes
constexpr uint8_t kExtendedUnixTime = 0x54;   // 32-bit modification time, seconds since 1970 UTC
// Extended-header types of an entry's names. Beside the Shift_JIS name (0x01)
// and directory (0x02), a name that code page 932 cannot hold also goes as
// its exact UTF-16LE form; this function is the one place that picks the
// types for that form (the public format notes' 0x44 file name and 0x45
// directory name), for the writer and the reader alike.
constexpr uint8_t kExtendedName = 0x01;
constexpr uint8_t kExtendedDirectory = 0x02;
constexpr uint8_t exactNameType(bool directory) { return directory ? 0x45 : 0x44; }

// --- Static-Huffman blocks ----------------------------------------------------
//
// A block: its symbol count (kBlockSizeBits), the lengths of the length code
// (a count in kLengthCodeCountBits, then the lengths, with a 2-bit run of
// zeros after the first kLengthZeroRunAfter), the symbol lengths coded with
// it (a count in kSymbolCountBits), the position lengths (a count in the
// method's PositionLayout::countBits), then the coded symbols.

constexpr int kMaxMatch = 256;
constexpr int kSymbolCount = kMaxMatch + kLengthBias + 1;  // 510
constexpr int kLongestCode = 16;  // bits of the longest code of any of the three codes
// The length code: 0-2 are runs of zero lengths (one; 3-18 with 4 bits;
// 20-531 with 9 bits), n + 2 is the length n.
constexpr int kLengthCodeCount = kLongestCode + 3;  // 19
constexpr int kMaxPositionCodes = kMaxDictionaryBits + 1;  // 17
constexpr uint32_t kMaxBlockSymbols = 65535;

constexpr int kBlockSizeBits = 16;
constexpr int kSymbolCountBits = 9;
constexpr int kLengthCodeCountBits = 5;
constexpr int kLengthZeroRunAfter = 3;

// The position code of a method: one code per bit of the dictionary size,
// and the width of its count.
struct PositionLayout {
  int codes;      // 14, 16 or 17
  int countBits;  // 4 or 5
};
constexpr PositionLayout positionLayoutFor(int dictionaryBits) {
  if (dictionaryBits <= 14) return {14, 4};
  if (dictionaryBits == 15) return {16, 5};
  return {17, 5};
}

static_assert(kSymbolCount == 510 && kLengthCodeCount == 19);
static_assert(findMethodIndex("-lh7-") == kLh7 && findMethodIndex("-lhd-") == kLhd &&
              findMethodIndex("-lh8-") == kMethodCount);
static_assert(positionLayoutFor(kMethods[kLh7].dictionaryBits).codes == kMaxPositionCodes);

}  // namespace tovi
