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
