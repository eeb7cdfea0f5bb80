// Static Huffman decoder of -lh4- to -lh7-: the part both builds share, the
// canonical-code table builder (also used by the older static methods). The
// block head is read in static_block.h; the symbols by static_compact.cpp
// (the stub's) or static_fast.cpp (the tool's).
//
// Each block: a 16-bit symbol count (0 means 65,536), the code of the symbol
// code's lengths, the symbol code (510 symbols: literals and match lengths
// 3-256), and the position code (distance classes). Codes of up to 11 bits
// (symbols) or 8 bits (lengths, positions) decode with one table lookup;
// longer codes continue through treeLeft/treeRight.
#include "decode/static_block.h"

namespace tovi {

bool buildDecodeTable(DecodeContext& c, int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* table) {
  return staticblock::layOutCode(c, symbolCount, lengths, tableBits, table, [table](uint32_t s, uint32_t first, uint32_t end) {
           for (uint32_t i = first; i < end; ++i) table[i] = static_cast<uint16_t>(s);
         }) >= 0;
}

bool setUpDecodeTable(DecodeContext& c, int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* table) {
  if (anyLength(lengths, symbolCount) && buildDecodeTable(c, symbolCount, lengths, tableBits, table)) return true;
  fillTable(table, 1u << tableBits, kNoCode);
  return false;
}

void fillTable(uint16_t* table, uint32_t size, uint32_t value) {
  for (uint32_t i = 0; i < size; ++i) table[i] = static_cast<uint16_t>(value);
}

}  // namespace tovi
