// One block of the static-Huffman format (-lh5-, -lh6-, -lh7-): the block
// size, the three code descriptions and the coded symbols.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/lzh_format.h"
#include "encode/bit_writer.h"

namespace tovi::encode {

// A literal (code < 256) or a match (code = length + 253) whose copy starts
// dist + 1 bytes back.
struct Symbol {
  uint16_t code;
  uint16_t dist;
};

inline Symbol literal(uint8_t byte) { return Symbol{byte, 0}; }
inline Symbol match(int length, uint32_t dist) {
  return Symbol{static_cast<uint16_t>(length + kLengthBias), static_cast<uint16_t>(dist)};
}

// Position code of a distance: 0 for 0, else the bit length of the distance;
// code p > 1 is followed by the p - 1 low bits of the distance.
inline int positionCode(uint32_t dist) { return static_cast<int>(std::bit_width(dist)); }

struct BlockStats {
  uint32_t symbols[kSymbolCount] = {};
  uint32_t positions[kMaxPositionCodes] = {};
  uint32_t count = 0;

  void add(Symbol s) {
    ++symbols[s.code];
    if (s.code >= 256) ++positions[positionCode(s.dist)];
    ++count;
  }
  void remove(Symbol s) {
    --symbols[s.code];
    if (s.code >= 256) --positions[positionCode(s.dist)];
    --count;
  }
  void add(const BlockStats& other);
};

// The codes of one block, built from its statistics.
class BlockCode {
 public:
  BlockCode(const BlockStats& stats, PositionLayout layout);

  // Exact size of the block in bits: header, code descriptions and symbols.
  uint64_t bits() const { return headerBits_ + dataBits_; }
  // Writes the block; `symbols` must have the statistics the code was built from.
  void write(BitWriter& out, const Symbol* symbols, size_t count) const;

  // Code lengths (0: unused; with one used symbol or position code it is
  // sent by the escape and costs no bits).
  int symbolsUsed() const { return symbolsUsed_; }
  int positionsUsed() const { return positionsUsed_; }
  const uint8_t* symbolLengths() const { return symbolLengths_; }
  const uint8_t* positionLengths() const { return positionLengths_; }

 private:
  struct RunCode {
    uint8_t code;       // 0-18 of the length code
    uint16_t extra;     // extra bits of run codes 1 and 2
  };
  void writeLengthList(BitWriter& out, const uint8_t* lengths, int count, int countBits, int zeroRunIndex,
                       int used, int single) const;
  static uint64_t lengthListBits(const uint8_t* lengths, int count, int countBits, int zeroRunIndex, int used);

  PositionLayout layout_;
  uint8_t symbolLengths_[kSymbolCount];
  int symbolsUsed_ = 0;
  int singleSymbol_ = 0;
  uint8_t positionLengths_[kMaxPositionCodes] = {};
  int positionsUsed_ = 0;
  int singlePosition_ = 0;
  // Description of the symbol lengths: run codes in order, and their code.
  RunCode runs_[kSymbolCount];
  int runCount_ = 0;
  int symbolLengthCount_ = 0;  // lengths sent (trailing zeros dropped)
  uint8_t lengthCodeLengths_[kLengthCodeCount] = {};
  int lengthCodesUsed_ = 0;
  int singleLengthCode_ = 0;
  uint64_t headerBits_ = 0;
  uint64_t dataBits_ = 0;
};

}  // namespace tovi::encode
