// Length-limited Huffman code lengths and canonical code assignment for the
// static-Huffman block format.
#pragma once

#include <cstdint>

#include "base/lzh_format.h"

namespace tovi::encode {

constexpr int kMaxCodeBits = kLongestCode;

// Code lengths for the symbols 0..count-1 with the given frequencies.
// Unused symbols (frequency 0) get length 0. With two or more used symbols
// the lengths form a complete prefix code (Kraft sum exactly 1) and none is
// longer than `limit` (1..16). A single used symbol gets length 1; the block
// writer sends it with the one-symbol escape instead. Ties are broken by
// symbol number, so the result depends on the frequencies only.
// Returns the number of used symbols.
int buildCodeLengths(const uint32_t* freqs, int count, int limit, uint8_t* lengths);

// Canonical codes for the lengths: shorter codes first, and within one length
// in increasing symbol order; code bits are sent most significant first.
void buildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes);

}  // namespace tovi::encode
