// The compact build's static decoder (the stub's): the block head builds the
// plain tables, and every symbol is read through them, like -lh3-. The
// build's single copy of readTableCode is defined here.
#define TOVI_DEFINE_TABLE_CODE
#include "decode/static_block.h"

namespace tovi {

namespace {

struct CompactTables {
  // The plain tables are laid out from the lengths alone.
  struct Notes {
    void clear() {}
    void note(uint32_t, uint32_t) {}
  };
  static bool buildPositions(DecodeContext& c, int count, bool) {
    return setUpDecodeTable(c, count, c.positionLengths, kPositionTableBits, c.positionTable);
  }
  static void fillPositions(DecodeContext& c, int, uint32_t only, bool) {
    fillTable(c.positionTable, 1u << kPositionTableBits, only);
  }
  static bool buildSymbols(DecodeContext& c, const Notes&) {
    return buildDecodeTable(c, kSymbolCount, c.symbolLengths, kSymbolTableBits, c.symbolTable);
  }
  static void fillSymbols(DecodeContext& c, uint32_t only) { fillTable(c.symbolTable, 1u << kSymbolTableBits, only); }
  static bool lookUpLengthCode(DecodeContext& c, BitInput& in, uint32_t& code) {
    code = c.positionTable[bitWindow(in) >> (16 - kPositionTableBits)];
    return false;
  }
};

struct StaticFamily {
  static void start(DecodeContext& c, BitInput& in) { startStaticEntry(c, in); }

  static uint32_t readSymbol(DecodeContext& c, BitInput& in) {
    if (c.blockSymbolsLeft == 0) in = readBlockHead<CompactTables>(c, in);
    --c.blockSymbolsLeft;
    return readTableCode(c, in, c.symbolTable, kSymbolTableBits, c.symbolLengths, kSymbolCount);
  }

  static uint32_t readDistance(DecodeContext& c, BitInput& in) {
    const uint32_t p = readTableCode(c, in, c.positionTable, kPositionTableBits, c.positionLengths,
                                     static_cast<uint32_t>(c.positionCodeCount));
    if (p <= 1) return p;
    return ((1u << (p - 1)) + readBits(c, in, p - 1)) & 0xFFFFu;
  }
};

}  // namespace

DecodeResult decodeStaticEntry(DecodeContext& c) { return runFamilyLoop<StaticFamily>(c); }

}  // namespace tovi
