// The adaptive trees of -lh1- and -lh2- step by step: the initial codes, the
// first exchange, the first rebuild, the growth of the position tree, and the
// tree order that every update and rebuild must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "decode/legacy.h"

namespace tovi {
namespace {

// Bits from a string of '0' and '1'; zeros past its end.
struct StringBits {
  std::string bits;
  size_t pos = 0;
  uint64_t peek() const {
    uint64_t w = 0;
    for (size_t i = 0; i < 64; ++i) {
      w <<= 1;
      if (pos + i < bits.size() && bits[pos + i] == '1') w |= 1;
    }
    return w;
  }
  void consume(uint32_t n) { pos += n; }
};

std::unique_ptr<AdaptiveTrees> makeTrees(uint32_t symbols) {
  auto t = std::make_unique<AdaptiveTrees>();
  t->adaptiveSymbolCount = symbols;
  t->longestMatch = symbols == 314 ? 60 : 256;
  resetSymbolTree(*t);
  if (symbols == 286) startPositionTree(*t, 13);
  return t;
}

// The code of the leaf in `slot`, read from the leaf up to `root`.
std::string codeOfSlot(const AdaptiveTrees& t, int slot, int root) {
  std::string code;
  while (slot != root) {
    const int parent = t.parentSlot[slot];
    code.insert(code.begin(), slot == t.nodeLink[parent] ? '0' : '1');
    slot = parent;
  }
  return code;
}
std::string symbolCode(const AdaptiveTrees& t, int symbol) { return codeOfSlot(t, t.symbolSlot[symbol], 0); }
std::string positionCode(const AdaptiveTrees& t, int code) {
  return codeOfSlot(t, t.symbolSlot[kPositionLeafBase + code], kPositionRoot);
}

int decodeSymbol(const AdaptiveTrees& t, const std::string& bits, size_t* used = nullptr) {
  StringBits src{bits};
  const int leaf = ~walkAdaptiveTree(t, 0, src);
  if (used) *used = src.pos;
  return leaf;
}

// Checks the order that every operation keeps, for the tree in [first, end).
// Returns an empty string or the first broken rule.
std::string checkTree(const AdaptiveTrees& t, int first, int end, int leafBase, int leafCount, bool fixedRoot) {
  std::set<int> leaves;
  for (int s = first; s < end; ++s) {
    if (s > first && t.nodeWeight[s] > t.nodeWeight[s - 1]) return "weight rises at slot " + std::to_string(s);
    const int link = t.nodeLink[s];
    if (link < 0) {
      const int sym = ~link;
      if (t.symbolSlot[sym] != s) return "symbolSlot of " + std::to_string(sym);
      leaves.insert(sym);
    } else {
      if (link <= s || link >= end || link - 1 <= s) return "children not above slot " + std::to_string(s);
      if (t.parentSlot[link] != s || t.parentSlot[link - 1] != s) return "parent of children of " + std::to_string(s);
      const bool skipSum = fixedRoot && s == first;
      if (!skipSum && t.nodeWeight[s] != t.nodeWeight[link] + t.nodeWeight[link - 1])
        return "weight sum at slot " + std::to_string(s);
    }
  }
  if (static_cast<int>(leaves.size()) != leafCount) return "leaf count";
  if (*leaves.begin() != leafBase || *leaves.rbegin() != leafBase + leafCount - 1) return "leaf symbols";
  // Weight groups: each run of equal weight is one group led by its lowest slot.
  const int groupFirst = fixedRoot ? first + 1 : first;
  std::set<int> ids;
  for (int s = groupFirst; s < end;) {
    int e = s;
    while (e + 1 < end && t.nodeWeight[e + 1] == t.nodeWeight[s]) ++e;
    const int id = t.weightGroup[s];
    if (!ids.insert(id).second) return "group id reused at slot " + std::to_string(s);
    if (t.groupLead[id] != s) return "group lead at slot " + std::to_string(s);
    for (int k = s; k <= e; ++k)
      if (t.weightGroup[k] != id) return "group of slot " + std::to_string(k);
    s = e + 1;
  }
  for (int i = t.spareGroupNext; i < kAdaptiveSlots; ++i)
    if (ids.count(t.spareGroupIds[i])) return "group in use is also spare: " + std::to_string(t.spareGroupIds[i]);
  return "";
}

std::string checkSymbolTree(const AdaptiveTrees& t) {
  const int n = static_cast<int>(t.adaptiveSymbolCount);
  return checkTree(t, 0, 2 * n - 1, 0, n, false);
}
std::string checkPositionTree(const AdaptiveTrees& t) {
  const int codes = (t.highestPositionSlot - kPositionRoot) / 2 + 1;
  return checkTree(t, kPositionRoot, t.highestPositionSlot + 1, kPositionLeafBase, codes, codes > 1);
}

TEST(LegacyTrees, InitialCodes) {
  struct Case {
    uint32_t symbols;
    int symbol;
    const char* code;
  };
  const Case cases[] = {
      {314, 116, "00000000"}, {314, 115, "111111111"}, {314, 0, "110001100"}, {314, 313, "11000101"},
      {286, 60, "00000000"},  {286, 59, "111111111"},  {286, 0, "111000100"}, {286, 285, "11100001"},
  };
  for (const Case& c : cases) {
    auto t = makeTrees(c.symbols);
    EXPECT_EQ(symbolCode(*t, c.symbol), c.code) << c.symbols << " symbols, symbol " << c.symbol;
    EXPECT_EQ(decodeSymbol(*t, c.code), c.symbol) << c.symbols << " symbols, code " << c.code;
    EXPECT_EQ(checkSymbolTree(*t), "");
  }
  // Lengths: 9 bits below the split, 8 bits from it on.
  for (uint32_t n : {314u, 286u}) {
    auto t = makeTrees(n);
    const int split = n == 314 ? 116 : 60;
    for (int s = 0; s < static_cast<int>(n); ++s)
      ASSERT_EQ(symbolCode(*t, s).size(), s < split ? 9u : 8u) << n << " symbols, symbol " << s;
  }
  EXPECT_EQ(makeTrees(314)->escapeSymbol, 512);
  EXPECT_EQ(makeTrees(286)->escapeSymbol, 285);
}

TEST(LegacyTrees, FirstExchange) {
  struct Case {
    uint32_t symbols;
    int first;       // decoded from 00000000
    int displaced;   // the lowest slot of weight 1 before the count
    const char* displacedCode;
  };
  const Case cases[] = {{286, 60, 285, "11100001"}, {314, 116, 313, "11000101"}};
  for (const Case& c : cases) {
    auto t = makeTrees(c.symbols);
    ASSERT_EQ(decodeSymbol(*t, "00000000"), c.first);
    countSymbol(*t, c.first);
    EXPECT_EQ(symbolCode(*t, c.first), c.displacedCode) << c.symbols;
    EXPECT_EQ(symbolCode(*t, c.displaced), "00000000") << c.symbols;
    EXPECT_EQ(decodeSymbol(*t, "00000000"), c.displaced) << c.symbols;
    EXPECT_EQ(t->nodeWeight[0], c.symbols + 1);
    EXPECT_EQ(checkSymbolTree(*t), "");
  }
}

TEST(LegacyTrees, FirstRebuildComesAtRootWeight32768) {
  // The root starts at the symbol count, so the rebuild comes at the start of
  // the count of symbol number 32,768 - n + 1, before it is counted.
  for (uint32_t n : {286u, 314u}) {
    auto t = makeTrees(n);
    const uint32_t rebuildAt = 32768 - n + 1;  // 32,483 and 32,455
    std::mt19937 rng(n);
    for (uint32_t k = 1; k < rebuildAt; ++k) countSymbol(*t, static_cast<int>(rng() % 40));
    ASSERT_EQ(t->nodeWeight[0], 0x8000) << n;
    // Halved weights (rounded up) plus the symbol now counted.
    uint32_t halved = 0;
    for (int s = 0; s < static_cast<int>(n); ++s) halved += (t->nodeWeight[t->symbolSlot[s]] + 1u) / 2u;
    countSymbol(*t, 7);
    EXPECT_EQ(t->nodeWeight[0], halved + 1) << n;
    EXPECT_EQ(checkSymbolTree(*t), "") << n;
  }
}

TEST(LegacyTrees, PositionTreeGrowth) {
  // While code 0 is the only code it takes no bits, and its leaf counts every
  // read: it enters the first growth with weight 1 + the reads so far, which
  // decides whether a count of the new code 1 makes the two change places.
  struct Case {
    int readsBefore;   // position reads with no more than 64 bytes produced
    int selected;      // the code of the first read after code 1 came in
    const char* code0;  // codes afterwards
    const char* code1;
  };
  const Case cases[] = {
      {0, 1, "0", "1"},  // equal weights: code 1 moves up and takes the bit 1
      {0, 0, "1", "0"},  // nothing moves
      {1, 1, "1", "0"},  // code 0 is heavier: code 1 stays below it
      {3, 1, "1", "0"},
  };
  for (const Case& c : cases) {
    auto t = makeTrees(286);
    StringBits none{"1111"};
    EXPECT_EQ(~walkAdaptiveTree(*t, kPositionRoot, none) - kPositionLeafBase, 0);
    EXPECT_EQ(none.pos, 0u);
    for (int k = 0; k < c.readsBefore; ++k) {
      growPositionTree(*t, 64);  // exactly 64 bytes: still one code
      ASSERT_EQ(t->highestPositionSlot, kPositionRoot);
      countPosition(*t, 0);
    }
    growPositionTree(*t, 65);  // code 1 comes in, counted once
    ASSERT_EQ(t->highestPositionSlot, kPositionRoot + 2);
    EXPECT_EQ(positionCode(*t, 1), "0") << c.readsBefore;
    EXPECT_EQ(positionCode(*t, 0), "1") << c.readsBefore;
    EXPECT_EQ(t->nodeWeight[t->symbolSlot[kPositionLeafBase]], 1 + c.readsBefore);
    EXPECT_EQ(t->positionTotal, c.readsBefore + 1);
    countPosition(*t, c.selected);
    EXPECT_EQ(positionCode(*t, 0), c.code0) << c.readsBefore << " reads, selected " << c.selected;
    EXPECT_EQ(positionCode(*t, 1), c.code1) << c.readsBefore << " reads, selected " << c.selected;
    EXPECT_EQ(checkPositionTree(*t), "");
  }
}

TEST(LegacyTrees, FirstPositionReadAfter300BytesAddsCodes1To4) {
  auto t = makeTrees(286);
  growPositionTree(*t, 300);
  EXPECT_EQ(t->positionGrowAt, 320u);
  const char* expected[] = {"10", "00", "01", "111", "110"};
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(positionCode(*t, p), expected[p]) << "code " << p;
    StringBits bits{expected[p]};
    EXPECT_EQ(~walkAdaptiveTree(*t, kPositionRoot, bits) - kPositionLeafBase, p);
    EXPECT_EQ(bits.pos, std::string(expected[p]).size());
  }
  EXPECT_EQ(checkPositionTree(*t), "");
}

TEST(LegacyTrees, PositionTreeStopsAt128Codes) {
  struct Case {
    uint32_t decoded;
    int codes;
    uint32_t growAt;
  };
  const Case cases[] = {{8128, 127, 8128}, {8129, 128, kNoMoreGrowth}, {1u << 30, 128, kNoMoreGrowth}};
  for (const Case& c : cases) {
    auto t = makeTrees(286);
    growPositionTree(*t, c.decoded);
    EXPECT_EQ((t->highestPositionSlot - kPositionRoot) / 2 + 1, c.codes) << c.decoded;
    EXPECT_EQ(t->positionGrowAt, c.growAt) << c.decoded;
    EXPECT_EQ(checkPositionTree(*t), "") << c.decoded;
  }
  // A larger dictionary never grows the tree past its 128 codes.
  auto t = std::make_unique<AdaptiveTrees>();
  t->adaptiveSymbolCount = 286;
  t->longestMatch = 256;
  resetSymbolTree(*t);
  startPositionTree(*t, 16);
  growPositionTree(*t, 0xFFFFFFF0u);
  EXPECT_EQ(t->highestPositionSlot, kAdaptiveSlots - 2);
  EXPECT_EQ(checkPositionTree(*t), "");
}

// Long skewed runs of counts with growth and many rebuilds of both trees:
// the order, the links and the groups must hold after every step, and the
// code walk must agree with the codes read from the leaves.
TEST(LegacyTrees, OrderSurvivesLongRunsAndRebuilds) {
  for (uint32_t n : {286u, 314u}) {
    auto t = makeTrees(n);
    std::mt19937 rng(1234 + n);
    std::geometric_distribution<int> skewed(0.05);
    uint32_t decoded = 0;
    int symbolRebuilds = 0, positionRebuilds = 0;
    for (int step = 0; step < 150000; ++step) {
      const int sym = (step / 20000) % 2 ? static_cast<int>(rng() % n) : skewed(rng) % static_cast<int>(n);
      const bool rebuild = t->nodeWeight[0] == 0x8000;
      countSymbol(*t, sym);
      symbolRebuilds += rebuild;
      bool positionRebuild = false;
      if (n == 286 && step % 2 == 0) {
        decoded += 3;
        growPositionTree(*t, decoded);
        const int codes = (t->highestPositionSlot - kPositionRoot) / 2 + 1;
        positionRebuild = t->positionTotal == 0x8000;
        positionRebuilds += positionRebuild;
        countPosition(*t, skewed(rng) % codes);
      }
      if (rebuild || positionRebuild || step % 61 == 0 || step < 600) {
        ASSERT_EQ(checkSymbolTree(*t), "") << "step " << step;
        if (n == 286) {
          ASSERT_EQ(checkPositionTree(*t), "") << "step " << step;
        }
        const std::string code = symbolCode(*t, sym);
        size_t used = 0;
        ASSERT_EQ(decodeSymbol(*t, code, &used), sym);
        ASSERT_EQ(used, code.size());
      }
    }
    EXPECT_GE(symbolRebuilds, 4) << n;
    if (n == 286) {
      EXPECT_GE(positionRebuilds, 2);
      EXPECT_EQ(t->positionGrowAt, kNoMoreGrowth);
    }
  }
}

TEST(LegacyTrees, LongCodesWalkAcrossRefills) {
  // A chain-shaped tree gives codes far longer than one 16-bit window.
  // Fibonacci-like counts for nine symbols stack their subtrees into a chain
  // above the 277 symbols never counted.
  auto t = makeTrees(286);
  std::vector<int> pending;
  int a = 300, b = 300;
  for (int sym = 1; sym <= 9; ++sym) {
    for (int k = 0; k < a; ++k) pending.push_back(sym);
    const int next = a + b;
    a = b;
    b = next;
  }
  std::shuffle(pending.begin(), pending.end(), std::mt19937(5));
  for (int sym : pending) countSymbol(*t, sym);
  int deepest = 0;
  for (int s = 0; s < 286; ++s)
    if (symbolCode(*t, s).size() > symbolCode(*t, deepest).size()) deepest = s;
  const std::string code = symbolCode(*t, deepest);
  ASSERT_GT(code.size(), 16u);
  size_t used = 0;
  EXPECT_EQ(decodeSymbol(*t, code + "1010", &used), deepest);
  EXPECT_EQ(used, code.size());
  // The same walk with a refill every 3 and every 5 bits.
  StringBits three{code + "1010"};
  EXPECT_EQ((~walkAdaptiveTree<StringBits, 3>(*t, 0, three)), deepest);
  EXPECT_EQ(three.pos, code.size());
  StringBits five{code + "0101"};
  EXPECT_EQ((~walkAdaptiveTree<StringBits, 5>(*t, 0, five)), deepest);
  EXPECT_EQ(five.pos, code.size());
}

TEST(LegacyTrees, FixedPositionLengths) {
  struct Case {
    int row;
    uint32_t count;
    std::vector<std::pair<int, int>> spans;  // {first code, length} in order
  };
  const Case cases[] = {
      {0, 64, {{0, 3}, {1, 4}, {4, 5}, {12, 6}, {24, 7}, {48, 8}}},
      {1, 128, {{0, 2}, {1, 4}, {3, 5}, {6, 6}, {13, 7}, {31, 8}, {78, 9}}},
  };
  for (const Case& c : cases) {
    uint8_t lengths[128];
    std::fill(std::begin(lengths), std::end(lengths), 0xEE);
    buildFixedPositionLengths(lengths, c.count, c.row);
    uint32_t kraft = 0;  // in units of 2^-9
    for (uint32_t i = 0; i < c.count; ++i) {
      int want = 0;
      for (auto& span : c.spans)
        if (static_cast<int>(i) >= span.first) want = span.second;
      EXPECT_EQ(lengths[i], want) << "row " << c.row << " code " << i;
      kraft += 1u << (9 - lengths[i]);
    }
    EXPECT_EQ(kraft, 512u) << "row " << c.row << " fills its code space";
    if (c.count < 128) {
      EXPECT_EQ(lengths[c.count], 0xEE);
    }
  }
}

}  // namespace
}  // namespace tovi
