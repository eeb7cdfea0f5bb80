// The old LZH methods: the adaptive Huffman code of -lh1- and -lh2-
// (adaptive.cpp) and the block-wise static code of -lh3- with the fixed
// position codes that -lh1- shares (oldstatic.cpp).
//
// The adaptive trees carry no tables in the stream: encoder and decoder start
// from the same tree and change it identically after every symbol, so every
// step below (slot order, weight groups, exchange rule, rebuild tie-break, the
// moment the position tree grows) must match the encoder's exactly.
#pragma once

#include <cstdint>

namespace tovi {

struct DecodeContext;

// --- Adaptive trees ---------------------------------------------------------

// Slots 0-627 hold the symbol tree (root 0); slots 628-883 the -lh2- position
// tree (root 628). A slot's node is a leaf when its link is negative (the
// complement of its symbol) and an inner node otherwise (its children are the
// slots link (bit 0) and link - 1 (bit 1)).
constexpr int kAdaptiveSlots = 884;
constexpr int kSymbolTreeSlots = 628;
constexpr int kPositionRoot = 628;
constexpr int kPositionLeafBase = 314;  // leaf symbol of position code p: 314 + p
constexpr int kAdaptiveLeaves = 442;    // 314 symbols + 128 position codes
constexpr int kPositionCodeLimit = 128;
constexpr uint16_t kRebuildWeight = 0x8000;
constexpr uint16_t kFixedRootWeight = 0xFFFF;
constexpr uint32_t kPositionGrowStep = 64;
constexpr uint32_t kNoMoreGrowth = 0xFFFFFFFFu;

struct AdaptiveTrees {
  uint16_t nodeWeight[kAdaptiveSlots];
  int16_t nodeLink[kAdaptiveSlots];
  int16_t parentSlot[kAdaptiveSlots];
  int16_t weightGroup[kAdaptiveSlots];
  int16_t groupLead[kAdaptiveSlots];      // indexed by group id: lowest slot of the group
  int16_t spareGroupIds[kAdaptiveSlots];  // stack of ids not in use
  int32_t spareGroupNext;                 // next id to hand out
  int16_t symbolSlot[kAdaptiveLeaves];
  uint32_t adaptiveSymbolCount;  // 314 (-lh1-) or 286 (-lh2-)
  uint16_t longestMatch;         // 60 or 256
  int32_t escapeSymbol;          // 285 (-lh2-); 512 when there is none
  uint16_t positionTotal;        // stands in for the position root's weight
  uint32_t positionGrowAt;
  uint32_t positionGrowLimit;
  int32_t highestPositionSlot;
};

// Builds the initial symbol tree for adaptiveSymbolCount symbols (a heap: the
// children of slot j are 2j + 1 and 2j + 2; symbol 0 in the highest slot).
// Clears every group id and refills the whole spare stack.
void resetSymbolTree(AdaptiveTrees& trees);
// Counts one symbol: rebuilds at a root weight of 32,768, then promotes the
// path from the symbol's leaf to the root.
void countSymbol(AdaptiveTrees& trees, int symbol);
// One step of an update; returns the parent slot to continue with.
int promoteNode(AdaptiveTrees& trees, int slot);
// Halves the leaf weights of the tree in slots [first, end) and rebuilds it.
void rebuildTree(AdaptiveTrees& trees, int first, int end);
// The position tree as one leaf for code 0. dictionaryBits sets how far it
// grows: one code per 64 bytes of dictionary, at most 128 codes.
void startPositionTree(AdaptiveTrees& trees, uint32_t dictionaryBits);
// Adds code p (a new leaf under the highest slot) and counts it once.
void addPositionLeaf(AdaptiveTrees& trees, int code);
// Counts one position code: rebuilds when positionTotal is 32,768, then
// promotes the path to (not including) the position root. While code 0 is
// the only code, its leaf (the root) gains the weight itself.
void countPosition(AdaptiveTrees& trees, int code);
// Adds every code whose threshold decodedCount has passed, in order.
void growPositionTree(AdaptiveTrees& trees, uint32_t decodedCount);

// Follows the code bits from the root slot to a leaf and returns the leaf's
// link (the complement of its symbol). Bits: any source with `peek()` (an
// unsigned integer: the unread bits left-aligned, at least kWalkStride of them
// valid) and `void consume(uint32_t n)` for n up to kWalkStride. The walk
// tests the bits of a copy, consuming Stride (32; 16 in the compact build,
// whose bit input holds 32 bits) at a time and the rest at the end. A root
// that is a leaf takes no bit.
#if defined(TOVI_COMPACT)
constexpr uint32_t kWalkStride = 16;
#else
constexpr uint32_t kWalkStride = 32;
#endif
template <class Bits, uint32_t Stride = kWalkStride>
inline int walkAdaptiveTree(const AdaptiveTrees& trees, int root, Bits& bits) {
  int s = trees.nodeLink[root];
  auto copy = bits.peek();
  constexpr int kTopBit = static_cast<int>(sizeof copy * 8 - 1);
  uint32_t steps = 0;
  while (s > 0) {
    s = trees.nodeLink[s - static_cast<int>(copy >> kTopBit)];
    copy <<= 1;
    if (++steps == Stride) {
      bits.consume(Stride);
      copy = bits.peek();
      steps = 0;
    }
  }
  if (steps != 0) bits.consume(steps);
  return s;
}

// --- Old static code (-lh3-) and fixed position codes -----------------------

constexpr int kOldSymbolCount = 286;
constexpr int kOldEscapeSymbol = 285;
constexpr uint32_t kLh1PositionCount = 64;
constexpr uint32_t kLh3PositionCount = 128;

struct OldStaticState {
  uint16_t oldBlockSymbolsLeft;
  uint32_t oldPositionCount;
};

// Fills lengths[0 .. count - 1] from fixed row 0 (-lh1-, 64 codes) or row 1
// (-lh3-, 128 codes). count is at most 128.
void buildFixedPositionLengths(uint8_t* lengths, uint32_t count, int row);
// The fixed position code of `count` codes from that row, lengths and
// lookup table (positionLengths, positionTable).
void setUpFixedPositionCode(DecodeContext& c, uint32_t count, int row);

// --- The decoders ------------------------------------------------------------

struct BitInput;

// The entry decoders (decodeAdaptiveEntry, decodeLh3Entry) are
// declared with the others in decode/context.h. -lh1- reads its positions
// with the -lh3- position reader over fixed row 0.

// A position code of the current fixed or block code, times 64, plus 6 bits.
uint32_t readOldStaticDistance(DecodeContext& context, BitInput& in);

}  // namespace tovi
