#include "encode/huffman.h"

#include <algorithm>

namespace tovi::encode {

int buildCodeLengths(const uint32_t* freqs, int count, int limit, uint8_t* lengths) {
  std::fill(lengths, lengths + count, uint8_t{0});
  // Used symbols by ascending frequency, ties by symbol: one sort key holds
  // both. Fixed arrays, since a block's codes are built thousands of times.
  constexpr int kMost = 512;
  if (count > kMost) count = kMost;
  uint64_t keys[kMost];
  int used = 0;
  for (int s = 0; s < count; ++s) {
    if (freqs[s] != 0) keys[used++] = (uint64_t{freqs[s]} << 16) | static_cast<uint64_t>(s);
  }
  if (used == 0) return 0;
  if (used == 1) {
    lengths[keys[0] & 0xFFFF] = 1;
    return 1;
  }
  std::sort(keys, keys + used);
  int order[kMost];
  for (int i = 0; i < used; ++i) order[i] = static_cast<int>(keys[i] & 0xFFFF);

  // Two-queue Huffman construction: leaves in order, internal nodes in the
  // order they are made (their weights never decrease).
  const int nodes = 2 * used - 1;
  uint64_t weight[2 * kMost];
  int parent[2 * kMost];
  for (int i = 0; i < used; ++i) weight[i] = freqs[order[i]];
  int leaf = 0, inner = used, made = used;
  auto takeSmallest = [&]() {
    if (leaf < used && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
    return inner++;
  };
  while (made < nodes) {
    int a = takeSmallest();
    int b = takeSmallest();
    weight[made] = weight[a] + weight[b];
    parent[a] = made;
    parent[b] = made;
    ++made;
  }
  // Depths, root last: every parent comes after its children.
  int depth[2 * kMost];
  depth[nodes - 1] = 0;
  for (int i = nodes - 2; i >= 0; --i) depth[i] = depth[parent[i]] + 1;

  // Count leaves per depth, clamped to the limit.
  int blCount[kMaxCodeBits + 2] = {};
  bool overflow = false;
  for (int i = 0; i < used; ++i) {
    int d = depth[i];
    if (d > limit) {
      d = limit;
      overflow = true;
    }
    ++blCount[d];
  }
  if (overflow) {
    // Kraft sum in units of 2^-limit; bring it back to exactly 2^limit.
    const uint64_t full = uint64_t{1} << limit;
    uint64_t kraft = 0;
    for (int l = 1; l <= limit; ++l) kraft += static_cast<uint64_t>(blCount[l]) << (limit - l);
    while (kraft > full) {
      // Push the deepest leaf above the limit one level down.
      int l = limit - 1;
      while (l > 0 && blCount[l] == 0) --l;
      --blCount[l];
      ++blCount[l + 1];
      kraft -= uint64_t{1} << (limit - l - 1);
    }
    while (kraft < full) {
      // Lift a deepest leaf; the gap is always at least its share.
      int l = limit;
      while (l > 1 && blCount[l] == 0) --l;
      --blCount[l];
      ++blCount[l - 1];
      kraft += uint64_t{1} << (limit - l);
    }
  }
  // Hand out the lengths: most frequent symbols get the shortest codes.
  int pos = used - 1;
  for (int l = 1; l <= limit; ++l) {
    for (int k = 0; k < blCount[l]; ++k) lengths[order[pos--]] = static_cast<uint8_t>(l);
  }
  return used;
}

void buildCanonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  uint32_t blCount[kMaxCodeBits + 1] = {};
  for (int s = 0; s < count; ++s) ++blCount[lengths[s]];
  blCount[0] = 0;
  uint32_t next[kMaxCodeBits + 2] = {};
  uint32_t code = 0;
  for (int l = 1; l <= kMaxCodeBits; ++l) {
    code = (code + blCount[l - 1]) << 1;
    next[l] = code;
  }
  for (int s = 0; s < count; ++s) {
    codes[s] = lengths[s] ? static_cast<uint16_t>(next[lengths[s]]++) : 0;
  }
}

}  // namespace tovi::encode
