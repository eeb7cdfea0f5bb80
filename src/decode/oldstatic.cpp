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

void setUpFixedPositionCode(DecodeContext& c, uint32_t count, int row) {
  buildFixedPositionLengths(c.positionLengths, count, row);
  setUpDecodeTable(c, static_cast<int>(count), c.positionLengths, kPositionTableBits, c.positionTable);
}

// --- The -lh3- decoder and the shared position reader --------------------------

namespace {

constexpr uint32_t kSingleSymbolBits = 9;
constexpr uint32_t kSinglePositionBits = 7;

// Reads the lengths of one code of a block and lays out its table. Each
// length is 4 bits, or (flagged) a presence bit and 4 bits for the length
// less one. Lengths 1, 1, 1 for the first three symbols are an escape: the
// block has a single code, sent in singleBits, which takes no bits.
void readOldCode(DecodeContext& c, BitInput& in, uint8_t* lengths, uint32_t count, bool flagged,
                 uint32_t singleBits, uint16_t* table, int tableBits) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = flagged ? readBits(c, in, 1) : 1;
    if (length != 0) length = readBits(c, in, 4) + flagged;
    lengths[i] = static_cast<uint8_t>(length);
    if (i == 2 && lengths[0] == 1 && lengths[1] == 1 && lengths[2] == 1) {
      const uint32_t only = readBits(c, in, singleBits);
      memset(lengths, 0, count);
      fillTable(table, 1u << tableBits, only < count ? only : kNoCode);
      return;
    }
  }
  // Without a single code the block's symbols cannot be read at all; a
  // block without position codes is sound as long as it has no match.
  setUpDecodeTable(c, static_cast<int>(count), lengths, tableBits, table);
}

void readOldBlockHead(DecodeContext& c, BitInput& in) {
  c.oldStatic.oldBlockSymbolsLeft = static_cast<uint16_t>(readBits(c, in, 16));
  readOldCode(c, in, c.symbolLengths, kOldSymbolCount, true, kSingleSymbolBits, c.symbolTable, kSymbolTableBits);
  if (readBits(c, in, 1)) {
    // The position code's 128 lengths; a single code is sent in 7 bits, just
    // wide enough for them.
    readOldCode(c, in, c.positionLengths, kLh3PositionCount, false, kSinglePositionBits, c.positionTable,
                kPositionTableBits);
  } else {
    setUpFixedPositionCode(c, kLh3PositionCount, 1);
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
