// The static Huffman decoder's block head (-lh4- to -lh7-), shared by both
// builds: the code of the symbol code's lengths, the symbol code and the
// position code. What each build makes of a code's lengths (plain tables, or
// the tool build's lookup entries) is its Tables policy, in
// static_compact.cpp or static_fast.cpp:
//
//   struct Tables {
//     struct Notes;  // clear(), note(symbol, length), list(): ReadLengths* or null
//     // false for lengths without a code (all zero) or that no table takes
//     static bool buildPositions(DecodeContext&, int count, bool lengthCode);
//     static void fillPositions(DecodeContext&, int count, uint32_t only, bool lengthCode);
//     static bool buildSymbols(DecodeContext&, const Notes&);
//     static void fillSymbols(DecodeContext&, uint32_t only);
//     // The length code's symbol when one lookup finds it (its bits taken),
//     // else false with the table's slot value in code.
//     static bool lookUpLengthCode(DecodeContext&, BitInput&, uint32_t& code);
//   };
#pragma once

#include "decode/loop.h"

namespace tovi {

namespace staticblock {

// The lengths as they were read: how many codes of each length 1-16 there
// are, and the symbols that have one, in order.
struct ReadLengths {
  uint32_t counted[kLongestCode + 1];
  uint16_t used[kSymbolCount];
  uint32_t usedCount;

  void clear() {
    memset(counted, 0, sizeof counted);
    usedCount = 0;
  }
  void note(uint32_t symbol, uint32_t length) {
    ++counted[length];
    used[usedCount++] = static_cast<uint16_t>(symbol);
  }
};

// Lays out the canonical code of `lengths` in a table of tableBits bits.
// Each code that fits the table goes to fill(symbol, first, end), the slots
// it prefixes, in code order. Longer codes come after all of them: their
// first bits lead, through the slots of `table` from the returned one on, to
// tree nodes numbered from symbolCount. Returns -1 when the lengths are no
// code the table can take. With `read`, its counts are taken and only the
// symbols it lists are laid out.
template <class Fill>
int32_t layOutCode(DecodeContext& c, int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* table,
                   Fill fill, const ReadLengths* read = nullptr) {
  uint32_t count[kLongestCode + 1] = {};
  if (read) {
    for (int len = 1; len <= kLongestCode; ++len) count[len] = read->counted[len];
  } else {
    for (int s = 0; s < symbolCount; ++s) {
      if (lengths[s] > kLongestCode) return -1;
      ++count[lengths[s]];
    }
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
  if (total > 0x10000u) return -1;
  start[kLongestCode + 1] = total;

  const int shift = kLongestCode - tableBits;
  const uint32_t tableSize = 1u << tableBits;
  for (int len = 1; len <= tableBits; ++len) {
    start[len] >>= shift;
    weight[len] >>= shift;
  }
  // The slots past the short codes are cleared for the longer codes' nodes,
  // unless there are no codes at all.
  const uint32_t k = start[tableBits + 1] >> shift;
  if (k < tableSize && total != 0) {
    for (uint32_t i = k; i < tableSize; ++i) table[i] = 0;
  }

  uint32_t nextNode = static_cast<uint32_t>(symbolCount);
  const uint32_t steps = read ? read->usedCount : static_cast<uint32_t>(symbolCount);
  for (uint32_t j = 0; j < steps; ++j) {
    const uint32_t s = read ? read->used[j] : j;
    const int len = lengths[s];
    if (len == 0) continue;
    const uint32_t next = start[len] + weight[len];
    if (len <= tableBits) {
      fill(s, start[len], next);
    } else {
      uint32_t code = start[len];
      uint16_t* slot = &table[code >> shift];
      code <<= tableBits;
      for (int bit = tableBits; bit < len; ++bit) {
        if (*slot == 0) {
          if (nextNode >= static_cast<uint32_t>(kTreeNodes)) return -1;
          c.treeLeft[nextNode] = 0;
          c.treeRight[nextNode] = 0;
          *slot = static_cast<uint16_t>(nextNode++);
        }
        if (*slot >= kTreeNodes) return -1;
        slot = (code & 0x8000u) ? &c.treeRight[*slot] : &c.treeLeft[*slot];
        code <<= 1;
      }
      *slot = static_cast<uint16_t>(s);
    }
    start[len] = next;
  }
  return static_cast<int32_t>(k);
}

// Reads a code description of `count` symbols into positionLengths and builds
// the build's tables for it: the code of the symbol lengths (lengthCode) or
// the position code.
template <class Tables>
void readPositionLengths(DecodeContext& c, BitInput& in, int count, uint32_t countBits, int zeroRunIndex,
                         bool lengthCode) {
  // At most 5 bits: the mask only tells the compiler so (the lengths and
  // their zero run then fit positionLengths).
  const uint32_t n = readBits(c, in, countBits) & 0x1Fu;
  // Lengths not sent are zero.
  memset(c.positionLengths, 0, static_cast<size_t>(count));
  // A code of one symbol and no bits (n 0), or of none that can be read.
  uint32_t only = kNoCode;
  if (n == 0) {
    only = readBits(c, in, countBits);
  } else {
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
      // A run of zero lengths; they are in place (those past count are not
      // read).
      if (static_cast<int>(i) == zeroRunIndex) i += readBits(c, in, 2);
    }
    // Lengths were announced: none of them non-zero is damage.
    if (Tables::buildPositions(c, count, lengthCode)) return;
  }
  if (only >= static_cast<uint32_t>(count)) {
    markDamaged(c);
    only = kNoCode;
  }
  Tables::fillPositions(c, count, only, lengthCode);
}

// The next symbol of the length code, or kTreeNodes when the trees hold
// none there.
template <class Tables>
inline uint32_t readLengthCode(DecodeContext& c, BitInput& in) {
  uint32_t code;
  if (Tables::lookUpLengthCode(c, in, code)) return code;
  // The code goes on past the table's 8 bits; the walk only looks.
  if (code >= static_cast<uint32_t>(kLengthCodeCount)) {
    code = walkTree(c, code, peekBits(in, 24) & 0xFFFFu, kLengthCodeCount);
  }
  if (code < static_cast<uint32_t>(kLengthCodeCount)) consumeBits(c, in, c.positionLengths[code]);
  return code;
}

// Reads the symbol code's lengths through the length code and builds the
// build's tables for it.
template <class Tables>
void readSymbolLengths(DecodeContext& c, BitInput& in) {
  const uint32_t n = readBits(c, in, kSymbolCountBits);
  // Lengths not sent, and those of zero runs, are zero.
  memset(c.symbolLengths, 0, sizeof c.symbolLengths);
  // A code of one symbol and no bits (n 0), or of none that can be read.
  uint32_t only = kNoCode;
  if (n == 0) {
    only = readBits(c, in, kSymbolCountBits);
  } else {
    uint32_t i = 0;
    bool any = false;
    typename Tables::Notes read;
    read.clear();
    while (i < n) {
      if (i >= static_cast<uint32_t>(kSymbolCount)) {
        markDamaged(c);
        break;
      }
      const uint32_t code = readLengthCode<Tables>(c, in);
      if (code >= static_cast<uint32_t>(kLengthCodeCount)) {
        markDamaged(c);
        break;
      }
      if (code >= 3) {
        any = true;
        read.note(i, code - 2);
        c.symbolLengths[i++] = static_cast<uint8_t>(code - 2);
      } else {
        uint32_t run = code == 0 ? 1 : code == 1 ? readBits(c, in, 4) + 3 : readBits(c, in, 9) + 20;
        if (run > kSymbolCount - i) {
          markDamaged(c);
          run = kSymbolCount - i;
        }
        i += run;
      }
    }
    // Lengths were announced: none of them non-zero is damage.
    if (any && Tables::buildSymbols(c, read)) return;
  }
  if (only >= static_cast<uint32_t>(kSymbolCount)) {
    markDamaged(c);
    only = kNoCode;
  }
  Tables::fillSymbols(c, only);
}

}  // namespace staticblock

// The helpers take and return the bit input by value, so that the loop's
// copy never has its address taken and stays in registers.
template <class Tables>
[[gnu::noinline]] BitInput readBlockHead(DecodeContext& c, BitInput in) {
  c.blockSymbolsLeft = static_cast<uint16_t>(readBits(c, in, kBlockSizeBits));
  staticblock::readPositionLengths<Tables>(c, in, kLengthCodeCount, kLengthCodeCountBits, kLengthZeroRunAfter, true);
  staticblock::readSymbolLengths<Tables>(c, in);
  staticblock::readPositionLengths<Tables>(c, in, c.positionCodeCount, static_cast<uint32_t>(c.positionCountBits), -1,
                                           false);
  return in;
}

// Per entry, before the first block.
inline void startStaticEntry(DecodeContext& c, BitInput& in) {
  const PositionLayout layout = positionLayoutFor(c.dictionaryBits);
  c.positionCodeCount = layout.codes;
  c.positionCountBits = layout.countBits;
  resetBitInput(c, in);
  c.blockSymbolsLeft = 0;
}

}  // namespace tovi
