/*
 * Builds the Huffman codes of one block from its statistics, prices the block in bits and writes
 * it. The constructor makes code lengths for symbols and position codes, turns the symbol lengths
 * into a run list with its own length code, and adds up header and data bits. write rebuilds
 * canonical codes from the stored lengths and emits fields in the order the pricing counted them,
 * so bits() equals what write produces. A code with at most one used entry goes out as a zero
 * count plus that entry and costs no bits per symbol.
 */
#include "encode/block.h"

#include "encode/huffman.h"

namespace tovi::encode {

void BlockStats::add(const BlockStats& other) {
  for (int i = 0; i < kSymbolCount; ++i) symbols[i] += other.symbols[i];
  for (int i = 0; i < kMaxPositionCodes; ++i) positions[i] += other.positions[i];
  count += other.count;
}

namespace {

// With no length set, 0 is returned, so an empty code is sent with entry 0 as its single value.
int firstUsed(const uint8_t* lengths, int count) {
  for (int i = 0; i < count; ++i) {
    if (lengths[i]) return i;
  }
  return 0;
}

// Trailing zero lengths are not sent; the count field tells the reader where the list ends.
int trimmedCount(const uint8_t* lengths, int count) {
  while (count > 0 && lengths[count - 1] == 0) --count;
  return count;
}

// Bits of one entry of a length list: 0-6 in three bits, 7 and up as 111
// followed by (length - 7) ones and a zero.
inline int lengthEntryBits(int length) { return length <= 6 ? 3 : length - 3; }

}  // namespace

BlockCode::BlockCode(const BlockStats& stats, PositionLayout layout) : layout_(layout) {
  symbolsUsed_ = buildCodeLengths(stats.symbols, kSymbolCount, kMaxCodeBits, symbolLengths_);
  singleSymbol_ = firstUsed(symbolLengths_, kSymbolCount);
  positionsUsed_ = buildCodeLengths(stats.positions, layout.codes, kMaxCodeBits, positionLengths_);
  singlePosition_ = firstUsed(positionLengths_, layout.codes);

  headerBits_ = kBlockSizeBits;
  // One symbol or none: no run list; the length-code count and symbol count are both sent as 0,
  // followed by the single symbol.
  if (symbolsUsed_ <= 1) {
    headerBits_ += 2 * kLengthCodeCountBits + 2 * kSymbolCountBits;
  } else {
    // Run-length form of the symbol lengths.
    const int n = trimmedCount(symbolLengths_, kSymbolCount);
    symbolLengthCount_ = n;
    uint32_t freq[kLengthCodeCount] = {};
    int i = 0;
    while (i < n) {
      int len = symbolLengths_[i++];
      // A nonzero length L becomes run code L + 2, because codes 0-2 stand for zeros.
      if (len != 0) {
        runs_[runCount_++] = {static_cast<uint8_t>(len + 2), 0};
        ++freq[len + 2];
        continue;
      }
      int run = 1;
      while (i < n && symbolLengths_[i] == 0) {
        ++i;
        ++run;
      }
      // Zero runs: 1-2 as separate code 0s, 3-18 as code 1 with run - 3 in 4 bits, 20 and more as
      // code 2 with run - 20 in 9 bits. A run of 25 gives code 2 with extra 5.
      if (run <= 2) {
        for (int k = 0; k < run; ++k) runs_[runCount_++] = {0, 0};
        freq[0] += static_cast<uint32_t>(run);
      } else if (run <= 18) {
        runs_[runCount_++] = {1, static_cast<uint16_t>(run - 3)};
        ++freq[1];
      } else if (run == 19) {
        runs_[runCount_++] = {0, 0};
        runs_[runCount_++] = {1, 15};
        ++freq[0];
        ++freq[1];
      } else {
        runs_[runCount_++] = {2, static_cast<uint16_t>(run - 20)};
        ++freq[2];
      }
    }
    lengthCodesUsed_ = buildCodeLengths(freq, kLengthCodeCount, kMaxCodeBits, lengthCodeLengths_);
    singleLengthCode_ = firstUsed(lengthCodeLengths_, kLengthCodeCount);
    headerBits_ += lengthListBits(lengthCodeLengths_, kLengthCodeCount, kLengthCodeCountBits, kLengthZeroRunAfter,
                                  lengthCodesUsed_);
    headerBits_ += kSymbolCountBits;
    for (int r = 0; r < runCount_; ++r) {
      const RunCode& rc = runs_[r];
      // With a single length code in use, each run code costs nothing; only its extra bits count.
      if (lengthCodesUsed_ > 1) headerBits_ += lengthCodeLengths_[rc.code];
      if (rc.code == 1) headerBits_ += 4;
      if (rc.code == 2) headerBits_ += 9;
    }
  }
  headerBits_ += lengthListBits(positionLengths_, layout.codes, layout.countBits, -1, positionsUsed_);

  dataBits_ = 0;
  if (symbolsUsed_ > 1) {
    for (int s = 0; s < kSymbolCount; ++s) dataBits_ += uint64_t{stats.symbols[s]} * symbolLengths_[s];
  }
  for (int p = 0; p < layout.codes; ++p) {
    const uint32_t lengthBits = positionsUsed_ > 1 ? positionLengths_[p] : 0;
    // dist 12 has bit width 4: position code 4, then its 3 low bits; the top bit is implied by the
    // code.
    const uint32_t extra = p > 1 ? static_cast<uint32_t>(p - 1) : 0;
    dataBits_ += uint64_t{stats.positions[p]} * (lengthBits + extra);
  }
}

uint64_t BlockCode::lengthListBits(const uint8_t* lengths, int count, int countBits, int zeroRunIndex, int used) {
  // Matches writeLengthList's escape: a zero count and the single code, each countBits wide.
  if (used <= 1) return static_cast<uint64_t>(2 * countBits);
  const int n = trimmedCount(lengths, count);
  uint64_t bits = static_cast<uint64_t>(countBits);
  int i = 0;
  while (i < n) {
    bits += static_cast<uint64_t>(lengthEntryBits(lengths[i++]));
    // Right after the entry at zeroRunIndex, a 2-bit count (0-3) of the zeros that follow is sent,
    // even when none follow; -1 turns this off.
    if (i == zeroRunIndex) {
      while (i < n && i < zeroRunIndex + 3 && lengths[i] == 0) ++i;
      bits += 2;
    }
  }
  return bits;
}

void BlockCode::writeLengthList(BitWriter& out, const uint8_t* lengths, int count, int countBits,
                                int zeroRunIndex, int used, int single) const {
  if (used <= 1) {
    // One code (or none): a count of 0 and the code every read yields.
    out.put(0, countBits);
    out.put(static_cast<uint32_t>(single), countBits);
    return;
  }
  const int n = trimmedCount(lengths, count);
  out.put(static_cast<uint32_t>(n), countBits);
  int i = 0;
  while (i < n) {
    const int len = lengths[i++];
    if (len <= 6) {
      out.put(static_cast<uint32_t>(len), 3);
    } else {
      // Lengths above 6 are sent as ones ending in a zero: 7 gives 1110, 9 gives 111110.
      out.put((uint32_t{1} << (len - 3)) - 2, len - 3);
    }
    if (i == zeroRunIndex) {
      int zeros = 0;
      while (i < n && zeros < 3 && lengths[i] == 0) {
        ++i;
        ++zeros;
      }
      out.put(static_cast<uint32_t>(zeros), 2);
    }
  }
}

void BlockCode::write(BitWriter& out, const Symbol* symbols, size_t count) const {
  // The codes themselves are made here: most codes are built only to be
  // priced.
  uint16_t symbolCodes[kSymbolCount];
  uint16_t positionCodes[kMaxPositionCodes] = {};
  uint16_t lengthCodeCodes[kLengthCodeCount] = {};
  buildCanonicalCodes(symbolLengths_, kSymbolCount, symbolCodes);
  buildCanonicalCodes(positionLengths_, layout_.codes, positionCodes);
  if (lengthCodesUsed_ > 1) buildCanonicalCodes(lengthCodeLengths_, kLengthCodeCount, lengthCodeCodes);
  // Only the low 16 bits of the symbol count are written.
  out.put(static_cast<uint32_t>(count & 0xFFFF), kBlockSizeBits);
  if (symbolsUsed_ <= 1) {
    out.put(0, kLengthCodeCountBits);
    out.put(0, kLengthCodeCountBits);
    out.put(0, kSymbolCountBits);
    out.put(static_cast<uint32_t>(singleSymbol_), kSymbolCountBits);
  } else {
    writeLengthList(out, lengthCodeLengths_, kLengthCodeCount, kLengthCodeCountBits, kLengthZeroRunAfter,
                    lengthCodesUsed_, singleLengthCode_);
    out.put(static_cast<uint32_t>(symbolLengthCount_), kSymbolCountBits);
    for (int r = 0; r < runCount_; ++r) {
      const RunCode& rc = runs_[r];
      if (lengthCodesUsed_ > 1) out.put(lengthCodeCodes[rc.code], lengthCodeLengths_[rc.code]);
      if (rc.code == 1) out.put(rc.extra, 4);
      if (rc.code == 2) out.put(rc.extra, 9);
    }
  }
  writeLengthList(out, positionLengths_, layout_.codes, layout_.countBits, -1, positionsUsed_, singlePosition_);

  const bool symbolBits = symbolsUsed_ > 1;
  const bool positionBits = positionsUsed_ > 1;
  for (size_t k = 0; k < count; ++k) {
    const Symbol s = symbols[k];
    if (symbolBits) out.put(symbolCodes[s.code], symbolLengths_[s.code]);
    // Literals carry no position code.
    if (s.code < 256) continue;
    const int p = positionCode(s.dist);
    if (positionBits) out.put(positionCodes[p], positionLengths_[p]);
    // Codes 0 and 1 are the distance itself; higher codes need the p - 1 bits below the implied
    // top bit.
    if (p > 1) out.put(s.dist, p - 1);
  }
}

}  // namespace tovi::encode
