// Adaptive Huffman decoder of -lh1- and -lh2-.
//
// Both trees live in one set of parallel slot arrays. Within a tree a lower
// slot never has a smaller weight than a higher one, the two children of an
// inner node sit in adjacent slots, and every run of equal weight forms a
// weight group whose lead is its lowest slot. A count moves a node to the lead
// of its group before it gains weight, so the order survives every update.
#include "decode/legacy.h"

#include "decode/context.h"
#include "decode/loop.h"

namespace tovi {

namespace {

int handOutGroup(AdaptiveTrees& t) {
  // A consistent pair of trees never has more groups than slots; the clamp
  // only keeps the index inside the stack.
  int next = t.spareGroupNext;
  if (next > kAdaptiveSlots - 1) next = kAdaptiveSlots - 1;
  if (next < 0) next = 0;
  const int id = t.spareGroupIds[next];
  t.spareGroupNext = next + 1;
  return id;
}

void returnGroup(AdaptiveTrees& t, int id) {
  int next = t.spareGroupNext - 1;
  if (next < 0) next = 0;
  if (next > kAdaptiveSlots - 1) next = kAdaptiveSlots - 1;
  t.spareGroupIds[next] = static_cast<int16_t>(id);
  t.spareGroupNext = next;
}

// Makes the node now stored in `slot` (link value `link`) known at that slot:
// a leaf's symbol points at it, an inner node's children name it as parent.
void attachNode(AdaptiveTrees& t, int slot, int link) {
  if (link < 0) {
    t.symbolSlot[~link] = static_cast<int16_t>(slot);
  } else {
    t.parentSlot[link] = static_cast<int16_t>(slot);
    t.parentSlot[link - 1] = static_cast<int16_t>(slot);
  }
}

void moveLeaf(AdaptiveTrees& t, int from, int to) {
  t.nodeWeight[to] = t.nodeWeight[from];
  t.nodeLink[to] = t.nodeLink[from];
}

}  // namespace

void resetSymbolTree(AdaptiveTrees& t) {
  const int n = static_cast<int>(t.adaptiveSymbolCount);
  t.escapeSymbol = n < t.longestMatch + 254 ? n - 1 : 512;
  // Every entry, not just the symbol tree's: group ids read above the trees
  // then never depend on what an earlier entry left behind.
  for (int i = 0; i < kAdaptiveSlots; ++i) {
    t.weightGroup[i] = 0;
    t.spareGroupIds[i] = static_cast<int16_t>(i);
  }
  for (int i = 0; i < n; ++i) {
    const int s = 2 * n - 2 - i;
    t.nodeWeight[s] = 1;
    t.nodeLink[s] = static_cast<int16_t>(~i);
    t.symbolSlot[i] = static_cast<int16_t>(s);
    t.weightGroup[s] = 1;
  }
  t.spareGroupNext = 2;
  t.groupLead[1] = static_cast<int16_t>(n - 1);
  for (int j = n - 2, u = 2 * n - 2; j >= 0; --j, u -= 2) {
    t.nodeWeight[j] = static_cast<uint16_t>(t.nodeWeight[u] + t.nodeWeight[u - 1]);
    t.nodeLink[j] = static_cast<int16_t>(u);
    t.parentSlot[u] = static_cast<int16_t>(j);
    t.parentSlot[u - 1] = static_cast<int16_t>(j);
    if (t.nodeWeight[j] == t.nodeWeight[j + 1]) {
      t.weightGroup[j] = t.weightGroup[j + 1];
    } else {
      t.weightGroup[j] = static_cast<int16_t>(handOutGroup(t));
    }
    t.groupLead[t.weightGroup[j]] = static_cast<int16_t>(j);
  }
}

int promoteNode(AdaptiveTrees& t, int p) {
  const int g = t.weightGroup[p];
  const int lead = t.groupLead[g];
  if (lead != p) {
    // Take the place of the group's lowest slot; weights and group ids stay
    // with the slots (both hold the same weight).
    const int moving = t.nodeLink[p];
    const int resident = t.nodeLink[lead];
    t.nodeLink[p] = static_cast<int16_t>(resident);
    t.nodeLink[lead] = static_cast<int16_t>(moving);
    attachNode(t, p, resident);
    attachNode(t, lead, moving);
    p = lead;
  } else if (t.weightGroup[p + 1] != g) {
    // Alone in its group: the group follows the node's new weight, or
    // dissolves into the group below when the weights meet.
    ++t.nodeWeight[p];
    if (t.nodeWeight[p] == t.nodeWeight[p - 1]) {
      returnGroup(t, g);
      t.weightGroup[p] = t.weightGroup[p - 1];
    }
    return t.parentSlot[p];
  }
  // p leads a group that goes on above it: the group now starts one slot
  // higher and p leaves it.
  ++t.groupLead[g];
  ++t.nodeWeight[p];
  if (t.nodeWeight[p] == t.nodeWeight[p - 1]) {
    t.weightGroup[p] = t.weightGroup[p - 1];
  } else {
    const int h = handOutGroup(t);
    t.weightGroup[p] = static_cast<int16_t>(h);
    t.groupLead[h] = static_cast<int16_t>(p);
  }
  return t.parentSlot[p];
}

void countSymbol(AdaptiveTrees& t, int symbol) {
  const int n = static_cast<int>(t.adaptiveSymbolCount);
  if (t.nodeWeight[0] == kRebuildWeight) rebuildTree(t, 0, 2 * n - 1);
  ++t.nodeWeight[0];
  int s = t.symbolSlot[symbol];
  do {
    s = promoteNode(t, s);
  } while (s != 0);
}

void rebuildTree(AdaptiveTrees& t, int first, int end) {
  // 1. Gather the leaves at the bottom of the range with halved weights (in
  //    their old, non-increasing order) and release every group id.
  int gathered = first;
  for (int i = first; i < end; ++i) {
    const int g = t.weightGroup[i];
    if (t.groupLead[g] == i) returnGroup(t, g);
    if (t.nodeLink[i] < 0) {
      t.nodeWeight[gathered] = static_cast<uint16_t>((t.nodeWeight[i] + 1u) / 2u);
      t.nodeLink[gathered] = t.nodeLink[i];
      ++gathered;
    }
  }
  int last = gathered - 1;  // highest leaf still waiting

  // 2. Fill the range from the top: join the two nodes at pair, pair + 1 and
  //    place the new inner node below every waiting leaf of at most its weight.
  int i = end - 1;
  int pair = end - 2;
  while (i >= first) {
    while (i >= pair && last >= first) {
      moveLeaf(t, last, i);
      --i;
      --last;
    }
    if (i < first || pair < first) break;
    const uint16_t f = static_cast<uint16_t>(t.nodeWeight[pair] + t.nodeWeight[pair + 1]);
    int k = first;
    while (k <= last && t.nodeWeight[k] > f) ++k;
    while (last >= k && i > first) {
      moveLeaf(t, last, i);
      --i;
      --last;
    }
    t.nodeWeight[i] = f;
    t.nodeLink[i] = static_cast<int16_t>(pair + 1);
    --i;
    pair -= 2;
  }

  // 3. Relink parents and leaves, and give each run of equal weight a group.
  uint32_t running = 0;
  int current = 0;
  bool started = false;
  for (int s = first; s < end; ++s) {
    attachNode(t, s, t.nodeLink[s]);
    if (started && t.nodeWeight[s] == running) {
      t.weightGroup[s] = static_cast<int16_t>(current);
    } else {
      current = handOutGroup(t);
      started = true;
      t.weightGroup[s] = static_cast<int16_t>(current);
      t.groupLead[current] = static_cast<int16_t>(s);
      running = t.nodeWeight[s];
    }
  }
}

void startPositionTree(AdaptiveTrees& t, uint32_t dictionaryBits) {
  const int g = handOutGroup(t);
  t.positionTotal = 0;
  t.weightGroup[kPositionRoot] = static_cast<int16_t>(g);
  t.nodeWeight[kPositionRoot] = 1;
  t.nodeLink[kPositionRoot] = static_cast<int16_t>(~kPositionLeafBase);
  t.symbolSlot[kPositionLeafBase] = kPositionRoot;
  t.groupLead[g] = kPositionRoot;
  // One code per 64 bytes of dictionary; the slots hold at most 128 codes.
  const uint32_t bits = dictionaryBits > 13 ? 13 : dictionaryBits;
  t.positionGrowLimit = 1u << bits;
  t.highestPositionSlot = kPositionRoot;
  t.positionGrowAt = kPositionGrowStep;
}

void addPositionLeaf(AdaptiveTrees& t, int code) {
  const int m = t.highestPositionSlot;
  t.nodeLink[m + 1] = t.nodeLink[m];
  t.symbolSlot[~t.nodeLink[m]] = static_cast<int16_t>(m + 1);
  t.nodeLink[m + 2] = static_cast<int16_t>(~(kPositionLeafBase + code));
  t.nodeLink[m] = static_cast<int16_t>(m + 2);
  t.nodeWeight[m + 1] = t.nodeWeight[m];
  t.nodeWeight[m + 2] = 0;
  t.weightGroup[m + 1] = t.weightGroup[m];
  if (m == kPositionRoot) {
    // From now on the root keeps a weight no other node reaches, and
    // positionTotal stands in for its total.
    t.nodeWeight[kPositionRoot] = kFixedRootWeight;
    ++t.groupLead[t.weightGroup[kPositionRoot]];
  }
  t.parentSlot[m + 1] = static_cast<int16_t>(m);
  t.parentSlot[m + 2] = static_cast<int16_t>(m);
  const int h = handOutGroup(t);
  t.weightGroup[m + 2] = static_cast<int16_t>(h);
  t.groupLead[h] = static_cast<int16_t>(m + 2);
  t.symbolSlot[kPositionLeafBase + code] = static_cast<int16_t>(m + 2);
  t.highestPositionSlot = m + 2;
  countPosition(t, code);
}

void countPosition(AdaptiveTrees& t, int code) {
  if (t.positionTotal == kRebuildWeight) {
    rebuildTree(t, kPositionRoot, t.highestPositionSlot + 1);
    t.positionTotal = t.nodeWeight[kPositionRoot];
    t.nodeWeight[kPositionRoot] = kFixedRootWeight;
  }
  int s = t.symbolSlot[kPositionLeafBase + code];
  if (s == kPositionRoot) {
    // Code 0 alone: the leaf is the root and counts its own reads, so that
    // it enters the first growth with the weight the encoder gave it.
    ++t.nodeWeight[kPositionRoot];
  }
  while (s != kPositionRoot) s = promoteNode(t, s);
  ++t.positionTotal;
}

void growPositionTree(AdaptiveTrees& t, uint32_t decodedCount) {
  while (decodedCount > t.positionGrowAt) {
    addPositionLeaf(t, static_cast<int>(t.positionGrowAt / kPositionGrowStep));
    t.positionGrowAt += kPositionGrowStep;
    if (t.positionGrowAt >= t.positionGrowLimit) t.positionGrowAt = kNoMoreGrowth;
  }
}

// --- The -lh1- and -lh2- decoders -------------------------------------------

namespace {

// The walk's view of the entry's bit input.
struct WalkBits {
  DecodeContext& c;
  BitInput& in;
  BitBuffer peek() const { return in.bitBuffer; }
  void consume(uint32_t n) { consumeBits(c, in, n); }
};

uint32_t readAdaptiveSymbol(DecodeContext& c, BitInput& in) {
  AdaptiveTrees& t = c.adaptive;
  WalkBits bits{c, in};
  const int symbol = ~walkAdaptiveTree(t, 0, bits);
  countSymbol(t, symbol);
  // The tree counts the escape itself, not the extended length.
  if (symbol == t.escapeSymbol) return static_cast<uint32_t>(symbol) + readBits(c, in, 8);
  return static_cast<uint32_t>(symbol);
}

uint32_t readAdaptiveDistance(DecodeContext& c, BitInput& in) {
  AdaptiveTrees& t = c.adaptive;
  // The tree has stopped growing long before 4 GiB.
  growPositionTree(t, c.decodedCount < kNoMoreGrowth ? static_cast<uint32_t>(c.decodedCount) : kNoMoreGrowth);
  WalkBits bits{c, in};
  const int code = ~walkAdaptiveTree(t, kPositionRoot, bits) - kPositionLeafBase;
  countPosition(t, code);
  return (static_cast<uint32_t>(code) << 6) + readBits(c, in, 6);
}

constexpr uint32_t kLh1Symbols = 314;
constexpr uint32_t kLh2Symbols = 286;

// -lh1- and -lh2- share one entry decoder and loop (the stub carries one
// copy of them); the window tells them apart, and start sets the alphabet,
// which tells them apart from then on.
constexpr uint16_t kLh1DictionaryBits = kMethods[findMethodIndex("-lh1-")].dictionaryBits;
static_assert(kLh1DictionaryBits != kMethods[findMethodIndex("-lh2-")].dictionaryBits);

struct AdaptiveFamily {
  static void start(DecodeContext& c, BitInput& in) {
    AdaptiveTrees& t = c.adaptive;
    const bool lh1 = c.dictionaryBits == kLh1DictionaryBits;
    t.adaptiveSymbolCount = lh1 ? kLh1Symbols : kLh2Symbols;
    t.longestMatch = lh1 ? 60 : 256;
    resetBitInput(c, in);
    resetSymbolTree(t);
    if (t.adaptiveSymbolCount == kLh1Symbols) {
      c.oldStatic.oldPositionCount = kLh1PositionCount;
      setUpFixedPositionCode(c, kLh1PositionCount, 0);
    } else {
      startPositionTree(t, c.dictionaryBits);
    }
  }
  static uint32_t readSymbol(DecodeContext& c, BitInput& in) { return readAdaptiveSymbol(c, in); }
  static uint32_t readDistance(DecodeContext& c, BitInput& in) {
    if (c.adaptive.adaptiveSymbolCount == kLh1Symbols) return readOldStaticDistance(c, in);
    return readAdaptiveDistance(c, in);
  }
};

}  // namespace

DecodeResult decodeAdaptiveEntry(DecodeContext& c) { return runFamilyLoop<AdaptiveFamily>(c); }

}  // namespace tovi
