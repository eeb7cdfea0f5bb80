// Old static Huffman decoder of -lh3- and the fixed position codes that
// -lh1- shares with it.
#include "decode/legacy.h"

#include <cstring>

#include "decode/context.h"
#include "decode/loop.h"

namespace tovi {

namespace {

// A row: the length of code 0, then ascending code numbers at each of which
// the length grows by one (a number listed twice grows it by two); 0 ends it.
constexpr int kFixedRowLength = 16;
constexpr uint8_t kFixedPositionRows[2][kFixedRowLength] = {
    {3, 1, 4, 12, 24, 48, 0},
    {2, 1, 1, 3, 6, 13, 31, 78, 0},
};

}  // namespace

void buildFixedPositionLengths(uint8_t* lengths, uint32_t count, int row) {
  const uint8_t* values = kFixedPositionRows[row != 0 ? 1 : 0];
  uint32_t length = values[0];
  int cursor = 1;
  if (count > kLh3PositionCount) count = kLh3PositionCount;
  for (uint32_t i = 0; i < count; ++i) {
    while (cursor < kFixedRowLength && values[cursor] == i) {
      ++length;
      ++cursor;
    }
    lengths[i] = static_cast<uint8_t>(length);
  }
}

// --- The -lh3- decoder and the shared position reader --------------------------

namespace {

constexpr uint32_t kSingleSymbolBits = 9;
constexpr uint32_t kSinglePositionBits = 7;

void readOldSymbolLengths(DecodeContext& c, BitInput& in) {
  uint8_t* lengths = c.symbolLengths;
  int used = 0;
  for (int i = 0; i < kOldSymbolCount; ++i) {
    lengths[i] = readBits(c, in, 1) ? static_cast<uint8_t>(readBits(c, in, 4) + 1) : 0;
    used += lengths[i] != 0;
    if (i == 2 && lengths[0] == 1 && lengths[1] == 1 && lengths[2] == 1) {
      // A block of one symbol, whose code takes no bits.
      const uint32_t only = readBits(c, in, kSingleSymbolBits);
      memset(lengths, 0, kOldSymbolCount);
      const uint16_t value = only < kOldSymbolCount ? static_cast<uint16_t>(only) : kNoCode;
      fillTable(c.symbolTable, 1u << kSymbolTableBits, value);
      return;
    }
  }
  // Without a single code the block's symbols cannot be read at all.
  if (used == 0 || !buildDecodeTable(c, kOldSymbolCount, lengths, kSymbolTableBits, c.symbolTable)) {
    fillTable(c.symbolTable, 1u << kSymbolTableBits, kNoCode);
  }
}

// Returns false after the single-code escape (the table is then complete).
bool readOldPositionLengths(DecodeContext& c, BitInput& in) {
  uint8_t* lengths = c.positionLengths;
  for (uint32_t i = 0; i < kLh3PositionCount; ++i) {
    lengths[i] = static_cast<uint8_t>(readBits(c, in, 4));
    if (i == 2 && lengths[0] == 1 && lengths[1] == 1 && lengths[2] == 1) {
      // A block of one position code, whose code takes no bits. The code is
      // sent in 7 bits, just wide enough for the 128 codes.
      const uint32_t only = readBits(c, in, kSinglePositionBits);
      memset(lengths, 0, kLh3PositionCount);
      fillTable(c.positionTable, 1u << kPositionTableBits, only);
      return false;
    }
  }
  return true;
}

void readOldBlockHead(DecodeContext& c, BitInput& in) {
  c.oldStatic.oldBlockSymbolsLeft = static_cast<uint16_t>(readBits(c, in, 16));
  readOldSymbolLengths(c, in);
  bool build = true;
  if (readBits(c, in, 1)) {
    build = readOldPositionLengths(c, in);
  } else {
    buildFixedPositionLengths(c.positionLengths, kLh3PositionCount, 1);
  }
  if (!build) return;
  bool any = false;
  for (uint32_t i = 0; i < kLh3PositionCount; ++i) any |= c.positionLengths[i] != 0;
  // A block without position codes is sound as long as it has no match.
  if (!any || !buildDecodeTable(c, static_cast<int>(kLh3PositionCount), c.positionLengths, kPositionTableBits,
                                c.positionTable)) {
    fillTable(c.positionTable, 1u << kPositionTableBits, kNoCode);
  }
}

uint32_t readOldStaticSymbol(DecodeContext& c, BitInput& in) {
  if (c.oldStatic.oldBlockSymbolsLeft == 0) readOldBlockHead(c, in);
  --c.oldStatic.oldBlockSymbolsLeft;  // a count of 0 thus holds 65,536 symbols
  uint32_t j = readTableCode(c, in, c.symbolTable, kSymbolTableBits, c.symbolLengths, kOldSymbolCount);
  if (j == kOldEscapeSymbol) j += readBits(c, in, 8);
  return j;
}

struct Lh3Family {
  static void start(DecodeContext& c, BitInput& in) {
    resetBitInput(c, in);
    c.oldStatic.oldPositionCount = kLh3PositionCount;
    // Every sound entry starts with a block head; a block left unfinished by
    // a damaged or cut-off entry before this one must not carry over.
    c.oldStatic.oldBlockSymbolsLeft = 0;
  }
  static uint32_t readSymbol(DecodeContext& c, BitInput& in) { return readOldStaticSymbol(c, in); }
  static uint32_t readDistance(DecodeContext& c, BitInput& in) { return readOldStaticDistance(c, in); }
};

}  // namespace

uint32_t readOldStaticDistance(DecodeContext& c, BitInput& in) {
  const uint32_t count = c.oldStatic.oldPositionCount;
  const uint32_t j = readTableCode(c, in, c.positionTable, kPositionTableBits, c.positionLengths, count);
  return (j << 6) + readBits(c, in, 6);
}

DecodeResult decodeLh3Entry(DecodeContext& c) { return runFamilyLoop<Lh3Family>(c); }

}  // namespace tovi
