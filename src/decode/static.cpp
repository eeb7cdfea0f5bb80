// Static Huffman decoder of -lh4- to -lh7- and the canonical-code table
// builder shared with the older static methods.
//
// Each block: a 16-bit symbol count (0 means 65,536), the code of the symbol
// code's lengths, the symbol code (510 symbols: literals and match lengths
// 3-256), and the position code (distance classes). Codes of up to 12 bits
// (symbols) or 8 bits (lengths, positions) decode with one table lookup;
// longer codes continue through treeLeft/treeRight.
// The compact build's single copy of readTableCode is defined here.
#define TOVI_DEFINE_TABLE_CODE
#include "decode/loop.h"

namespace tovi {

bool buildDecodeTable(DecodeContext& c, int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* table) {
  uint32_t count[kLongestCode + 1] = {};
  for (int s = 0; s < symbolCount; ++s) {
    if (lengths[s] > kLongestCode) return false;
    ++count[lengths[s]];
  }
  // start[len]: first code of each length, left-aligned in 16 bits.
  uint32_t start[kLongestCode + 2];
  uint32_t weight[kLongestCode + 1];
  uint32_t total = 0;
  for (int len = 1; len <= kLongestCode; ++len) {
    start[len] = total;
    weight[len] = 1u << (kLongestCode - len);
    total += count[len] * weight[len];
  }
  // More codes than the code space holds: the table cannot take them.
  if (total > 0x10000u) return false;
  start[kLongestCode + 1] = total;

  const int shift = kLongestCode - tableBits;
  const uint32_t tableSize = 1u << tableBits;
  for (int len = 1; len <= tableBits; ++len) {
    start[len] >>= shift;
    weight[len] >>= shift;
  }
  // Entries past the short codes are cleared, unless there are no short
  // codes or they fill the table (a full code space wraps to 0 in 16 bits).
  const uint32_t k = (start[tableBits + 1] & 0xFFFFu) >> shift;
  if (k != 0) {
    for (uint32_t i = k; i < tableSize; ++i) table[i] = 0;
  }

  uint32_t nextNode = static_cast<uint32_t>(symbolCount);
  for (int s = 0; s < symbolCount; ++s) {
    const int len = lengths[s];
    if (len == 0) continue;
    const uint32_t next = start[len] + weight[len];
    if (len <= tableBits) {
      for (uint32_t i = start[len]; i < next; ++i) table[i] = static_cast<uint16_t>(s);
    } else {
      uint32_t code = start[len];
      uint16_t* slot = &table[code >> shift];
      code <<= tableBits;
      for (int bit = tableBits; bit < len; ++bit) {
        if (*slot == 0) {
          if (nextNode >= static_cast<uint32_t>(kTreeNodes)) return false;
          c.treeLeft[nextNode] = 0;
          c.treeRight[nextNode] = 0;
          *slot = static_cast<uint16_t>(nextNode++);
        }
        // A table that was not cleared may hold anything an earlier entry
        // left there.
        if (*slot >= kTreeNodes) return false;
        slot = (code & 0x8000u) ? &c.treeRight[*slot] : &c.treeLeft[*slot];
        code <<= 1;
      }
      *slot = static_cast<uint16_t>(s);
    }
    start[len] = next;
  }
  return true;
}

void fillTable(uint16_t* table, uint32_t size, uint32_t value) {
  for (uint32_t i = 0; i < size; ++i) table[i] = static_cast<uint16_t>(value);
}

namespace {

// Reads a code description of `count` symbols into positionLengths and builds
// positionTable (the code of the symbol lengths, or the position code).
void readPositionLengths(DecodeContext& c, BitInput& in, int count, uint32_t countBits, int zeroRunIndex) {
  const uint32_t n = readBits(c, in, countBits);
  if (n == 0) {
    // One symbol, coded with no bits at all.
    const uint32_t v = readBits(c, in, countBits);
    memset(c.positionLengths, 0, static_cast<size_t>(count));
    fillTable(c.positionTable, 1u << kPositionTableBits, v);
    if (v >= static_cast<uint32_t>(count)) markDamaged(c);
    return;
  }
  uint32_t i = 0;
  while (i < n) {
    uint32_t length = bitWindow(in) >> 13;
    if (length == 7) {
      // Lengths from 7 on continue in unary: a 1 bit for each step, then 0.
      for (uint32_t mask = 0x1000; bitWindow(in) & mask; mask >>= 1) ++length;
      consumeBits(c, in, length - 3);
    } else {
      consumeBits(c, in, 3);
    }
    c.positionLengths[i++] = static_cast<uint8_t>(length);
    if (static_cast<int>(i) == zeroRunIndex) {
      for (uint32_t run = readBits(c, in, 2); run != 0; --run) c.positionLengths[i++] = 0;
    }
  }
  for (; i < static_cast<uint32_t>(count); ++i) c.positionLengths[i] = 0;
  if (!buildDecodeTable(c, count, c.positionLengths, kPositionTableBits, c.positionTable)) markDamaged(c);
}

// Reads the symbol code's lengths through the length code and builds
// symbolTable.
void readSymbolLengths(DecodeContext& c, BitInput& in) {
  const uint32_t n = readBits(c, in, kSymbolCountBits);
  if (n == 0) {
    const uint32_t v = readBits(c, in, kSymbolCountBits);
    memset(c.symbolLengths, 0, sizeof c.symbolLengths);
    fillTable(c.symbolTable, 1u << kSymbolTableBits, v);
    if (v >= static_cast<uint32_t>(kSymbolCount)) markDamaged(c);
    return;
  }
  uint32_t i = 0;
  while (i < n) {
    if (i >= static_cast<uint32_t>(kSymbolCount)) {
      markDamaged(c);
      break;
    }
    uint32_t code = c.positionTable[bitWindow(in) >> 8];
    if (code >= static_cast<uint32_t>(kLengthCodeCount)) {
      // The code goes on past the table's 8 bits; the walk only looks.
      code = walkTree(c, code, peekBits(in, 24) & 0xFFFFu, kLengthCodeCount);
      if (code >= static_cast<uint32_t>(kLengthCodeCount)) {
        markDamaged(c);
        break;
      }
    }
    consumeBits(c, in, c.positionLengths[code]);
    if (code >= 3) {
      c.symbolLengths[i++] = static_cast<uint8_t>(code - 2);
    } else {
      uint32_t run = code == 0 ? 1 : code == 1 ? readBits(c, in, 4) + 3 : readBits(c, in, 9) + 20;
      if (run > kSymbolCount - i) {
        markDamaged(c);
        run = kSymbolCount - i;
      }
      memset(c.symbolLengths + i, 0, run);
      i += run;
    }
  }
  for (; i < static_cast<uint32_t>(kSymbolCount); ++i) c.symbolLengths[i] = 0;
  if (!buildDecodeTable(c, kSymbolCount, c.symbolLengths, kSymbolTableBits, c.symbolTable)) markDamaged(c);
}

#if !defined(TOVI_COMPACT)
// Folds each code's length into a copy of a lookup table. Entries that lead
// into the trees are marked with the top bit.
void foldLengths(uint32_t* fast, const uint16_t* table, uint32_t size, const uint8_t* lengths, uint32_t count) {
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t v = table[i];
    fast[i] = v < count ? (static_cast<uint32_t>(lengths[v]) << 16) | v : v | 0x80000000u;
  }
}
#endif

// The helpers below take and return the bit input by value, so that the
// loop's copy never has its address taken and stays in registers.
[[gnu::noinline]] BitInput readBlockHead(DecodeContext& c, BitInput in) {
  c.blockSymbolsLeft = static_cast<uint16_t>(readBits(c, in, kBlockSizeBits));
  readPositionLengths(c, in, kLengthCodeCount, kLengthCodeCountBits, kLengthZeroRunAfter);
  readSymbolLengths(c, in);
  readPositionLengths(c, in, c.positionCodeCount, static_cast<uint32_t>(c.positionCountBits), -1);
#if !defined(TOVI_COMPACT)
  foldLengths(c.fastSymbolTable, c.symbolTable, 1u << kSymbolTableBits, c.symbolLengths, kSymbolCount);
  foldLengths(c.fastPositionTable, c.positionTable, 1u << kPositionTableBits, c.positionLengths,
              static_cast<uint32_t>(c.positionCodeCount));
#endif
  return in;
}

#if !defined(TOVI_COMPACT)

// A code longer than the table's bits: its first tableBits bits led to node
// j. Leaves the symbol in c.longCode.
[[gnu::noinline]] BitInput readLongCode(DecodeContext& c, BitInput in, uint32_t j, uint32_t tableBits,
                                        const uint8_t* lengths, uint32_t limit) {
  consumeBits(c, in, tableBits);
  j = walkTree(c, j, bitWindow(in), limit);
  if (j >= limit || lengths[j] <= tableBits) {
    markDamaged(c);
    c.longCode = 0;
    return in;
  }
  consumeBits(c, in, lengths[j] - tableBits);
  c.longCode = j;
  return in;
}
#endif

struct StaticFamily {
  static void start(DecodeContext& c, BitInput& in) {
    const PositionLayout layout = positionLayoutFor(c.dictionaryBits);
    c.positionCodeCount = layout.codes;
    c.positionCountBits = layout.countBits;
    resetBitInput(c, in);
    c.blockSymbolsLeft = 0;
  }

  static uint32_t readSymbol(DecodeContext& c, BitInput& in) {
    if (c.blockSymbolsLeft == 0) in = readBlockHead(c, in);
    --c.blockSymbolsLeft;
#if defined(TOVI_COMPACT)
    // The compact build reads through the plain tables, like -lh3-.
    return readTableCode(c, in, c.symbolTable, kSymbolTableBits, c.symbolLengths, kSymbolCount);
#else
    const uint32_t e = c.fastSymbolTable[bitWindow(in) >> 4];
    if (e < 0x80000000u) {
      consumeBits(c, in, e >> 16);
      return e & 0xFFFF;
    }
    in = readLongCode(c, in, e & 0xFFFF, kSymbolTableBits, c.symbolLengths, kSymbolCount);
    return c.longCode;
#endif
  }

  static uint32_t readDistance(DecodeContext& c, BitInput& in) {
#if defined(TOVI_COMPACT)
    const uint32_t p = readTableCode(c, in, c.positionTable, kPositionTableBits, c.positionLengths,
                                     static_cast<uint32_t>(c.positionCodeCount));
#else
    const uint32_t e = c.fastPositionTable[bitWindow(in) >> 8];
    uint32_t p;
    if (e < 0x80000000u) {
      consumeBits(c, in, e >> 16);
      p = e & 0xFFFF;
    } else {
      in = readLongCode(c, in, e & 0xFFFF, kPositionTableBits, c.positionLengths,
                        static_cast<uint32_t>(c.positionCodeCount));
      p = c.longCode;
    }
#endif
    if (p <= 1) return p;
    return ((1u << (p - 1)) + readBits(c, in, p - 1)) & 0xFFFFu;
  }
};

}  // namespace

int decodeStaticEntry(DecodeContext& c) { return runFamilyLoop<StaticFamily>(c); }

}  // namespace tovi
