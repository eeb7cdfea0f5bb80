// Hand-written -lh1-, -lh2- and -lh3- streams through the whole decode path:
// the block layout of -lh3- with its escapes and fixed position code, the
// first steps of the adaptive codes, and damaged data.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "test_legacy_support.h"

namespace tovi {
namespace {

using test::legacy::Bits;

// --- -lh3- block pieces -----------------------------------------------------

// Symbol lengths: one flag per symbol, then 4 bits of length - 1.
void symbolLengths(Bits& w, const std::map<int, int>& lengths) {
  for (int s = 0; s < 286; ++s) {
    auto it = lengths.find(s);
    if (it == lengths.end()) {
      w.bits("0");
    } else {
      w.bits("1").value(static_cast<uint32_t>(it->second - 1), 4);
    }
  }
}
void singleSymbol(Bits& w, uint32_t symbol) { w.bits("10000 10000 10000").value(symbol, 9); }
void positionLengths(Bits& w, const std::map<int, int>& lengths) {
  w.bits("1");
  for (int p = 0; p < 128; ++p) {
    auto it = lengths.find(p);
    w.value(it == lengths.end() ? 0u : static_cast<uint32_t>(it->second), 4);
  }
}
void singlePosition(Bits& w, uint32_t code) { w.bits("1 0001 0001 0001").value(code, 7); }
void fixedPositions(Bits& w) { w.bits("0"); }

// A block code with every kind of symbol: literal b is 1 and its 8 bits,
// symbol 256 (3 bytes) is 00, symbol 257 + k (4 + k bytes) is 0100100 + k in
// 7 bits, and the escape 285 is 01000.
std::map<int, int> richLengths() {
  std::map<int, int> l;
  for (int b = 0; b < 256; ++b) l[b] = 9;
  l[256] = 2;
  for (int s = 257; s < 285; ++s) l[s] = 7;
  l[285] = 5;
  return l;
}
void richLiteral(Bits& w, uint8_t b) { w.bits("1").value(b, 8); }

// The bytes a sequence of literals and matches stands for, with the spaces
// the dictionary holds before the first byte.
struct Model {
  std::string out;
  void literal(uint8_t b) { out += static_cast<char>(b); }
  void match(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; ++i) {
      const int64_t from = static_cast<int64_t>(out.size()) - distance - 1;
      out += from < 0 ? ' ' : out[static_cast<size_t>(from)];
    }
  }
};

// 8,300 literals of a pattern (so that every distance class points at data).
void richPrefix(Bits& w, Model& m) {
  for (uint32_t i = 0; i < 8300; ++i) {
    const uint8_t b = static_cast<uint8_t>((i * 37 + i / 251) & 0xFF);
    richLiteral(w, b);
    m.literal(b);
  }
}

struct Case {
  const char* name;
  std::string packed;
  uint32_t originalSize;
  std::string expected;  // empty with `damaged`: only the damage is checked
  bool damaged = false;
};

void expectDecodes(const char* method, const Case& c) {
  const auto e = test::decodeStream(method, c.packed, c.originalSize);
  if (c.damaged) {
    EXPECT_TRUE(e.failed) << c.name;
    EXPECT_LT(e.bytes.size(), c.originalSize) << c.name;  // ends at the damage
    return;
  }
  EXPECT_FALSE(e.failed) << c.name;
  ASSERT_EQ(e.bytes.size(), c.expected.size()) << c.name;
  EXPECT_EQ(e.bytes, c.expected) << c.name;
}

TEST(LegacyStreams, Lh3Blocks) {
  std::vector<Case> cases;
  {
    // Literal 65; symbol 256 with position 5 and low bits 3 (323 back, before
    // the first byte: spaces); literal 65 twice.
    Bits w;
    w.value(4, 16);
    symbolLengths(w, {{65, 1}, {256, 1}});
    positionLengths(w, {{0, 1}, {5, 1}});
    w.bits("0 1 1 000011 0 0");
    cases.push_back({"worked example", w.bytes(), 6, "A   AA"});
    // The next symbol starts a new block head: one symbol, no bits.
    w.value(1, 16);
    singleSymbol(w, 'B');
    fixedPositions(w);
    cases.push_back({"next block head", w.bytes(), 7, "A   AAB"});
  }
  {
    Bits w;
    w.value(0, 16);  // 65,536 symbols
    singleSymbol(w, 'x');
    fixedPositions(w);
    w.value(1, 16);
    singleSymbol(w, 'y');
    fixedPositions(w);
    cases.push_back({"block size 0", w.bytes(), 65537, std::string(65536, 'x') + "y"});
  }
  {
    // A block of the one symbol 285 still reads its extension byte, and a
    // single position code reads only the 6 low bits.
    Bits w;
    w.value(1, 16);
    singleSymbol(w, 'q');
    fixedPositions(w);
    w.value(1, 16);
    singleSymbol(w, 285);
    singlePosition(w, 0);
    w.bits("00000001 000000");
    cases.push_back({"single escape symbol", w.bytes(), 34, std::string(34, 'q')});
  }
  {
    // Fixed row 1: every length class, the 9-bit codes through the branch
    // nodes, and the longest match.
    struct Use {
      uint32_t code;
      const char* bits;
      uint32_t low;
    };
    const Use uses[] = {
        {0, "00", 0},          {0, "00", 63},         {1, "0100", 7},        {2, "0101", 0},
        {5, "01110", 33},      {12, "100100", 1},     {13, "1001010", 2},    {30, "1011011", 62},
        {31, "10111000", 5},   {77, "11100110", 44},  {78, "111001110", 9},  {127, "111111111", 63},
    };
    Bits w;
    Model m;
    w.value(8300 + 13, 16);
    symbolLengths(w, richLengths());
    fixedPositions(w);
    richPrefix(w, m);
    for (const Use& u : uses) {
      w.bits("00").bits(u.bits).value(u.low, 6);
      m.match(3, u.code * 64 + u.low);
    }
    w.bits("01000 11111111 0100 000001");  // 287 bytes from 65 back
    m.match(287, 65);
    cases.push_back({"fixed row 1", w.bytes(), static_cast<uint32_t>(m.out.size()), m.out});
  }
  {
    // One position code for the whole block: 100, so each match reads only
    // its 6 low bits.
    Bits w;
    Model m;
    w.value(8300 + 3, 16);
    symbolLengths(w, richLengths());
    singlePosition(w, 100);
    richPrefix(w, m);
    w.bits("00 000101");  // 3 bytes from 6,405 back
    m.match(3, 6405);
    w.bits("0100101 111111");  // symbol 258: 5 bytes from 6,463 back
    m.match(5, 6463);
    w.bits("01000 00000000 000000");  // 32 bytes from 6,400 back
    m.match(32, 6400);
    cases.push_back({"single position code", w.bytes(), static_cast<uint32_t>(m.out.size()), m.out});
  }
  {
    // Lengths 1, 1, 1 at entries 1-3 are ordinary: the escape is looked for
    // only after the third entry.
    Bits w;
    w.value(3, 16);
    symbolLengths(w, {{'p', 1}, {'q', 1}});
    positionLengths(w, {{1, 1}, {2, 1}, {3, 1}});
    w.bits("0 1 1");
    cases.push_back({"late lengths of 1", w.bytes(), 3, "pqq"});
  }
  for (const Case& c : cases) expectDecodes("-lh3-", c);
}

TEST(LegacyStreams, Lh3DamagedBlocks) {
  std::vector<Case> cases;
  {
    Bits w;
    w.value(5, 16);
    singleSymbol(w, 300);  // beyond the 286 symbols
    fixedPositions(w);
    cases.push_back({"single symbol out of range", w.bytes(), 5, "", true});
  }
  {
    Bits w;
    w.value(5, 16);
    symbolLengths(w, {});
    fixedPositions(w);
    cases.push_back({"no symbol lengths", w.bytes(), 5, "", true});
  }
  {
    Bits w;
    w.value(5, 16);
    symbolLengths(w, {{1, 1}, {2, 1}, {3, 1}});  // over-fills the code space
    fixedPositions(w);
    w.bits("00000");
    cases.push_back({"over-full symbol lengths", w.bytes(), 5, "", true});
  }
  {
    // Position lengths that over-fill the code space, used by a match.
    Bits w;
    w.value(3, 16);
    symbolLengths(w, {{'p', 1}, {256, 1}});
    positionLengths(w, {{1, 1}, {2, 1}, {3, 1}});
    w.bits("0 1 000000 0");
    cases.push_back({"over-full position lengths", w.bytes(), 5, "", true});
  }
  {
    Bits w;
    w.value(3, 16);
    symbolLengths(w, {{'p', 1}, {256, 1}});
    positionLengths(w, {});
    w.bits("0 1 000000 0");
    cases.push_back({"no position lengths", w.bytes(), 5, "", true});
  }
  for (const Case& c : cases) expectDecodes("-lh3-", c);
}

TEST(LegacyStreams, Lh3EntryStartsWithABlockHead) {
  // The first entry ends in the middle of its 10-symbol block; the next one
  // must read its own block head, not go on with the old block.
  Bits first;
  first.value(10, 16);
  singleSymbol(first, 'a');
  fixedPositions(first);
  Bits second;
  second.value(2, 16);
  singleSymbol(second, 'b');
  fixedPositions(second);
  const auto entries = test::decodeStreams({{"-lh3-", first.bytes(), 3}, {"-lh3-", second.bytes(), 2}});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].bytes, "aaa");
  EXPECT_EQ(entries[1].bytes, "bb");
  EXPECT_FALSE(entries[1].failed);
}

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(LegacyStreams, AdaptiveFirstSteps) {
  struct AdaptiveCase {
    const char* method;
    Case c;
  };
  const AdaptiveCase cases[] = {
      // -lh2-: 00000000 is symbol 60 ('<'), which then trades codes with the
      // escape 285; 285 reads 8 more bits; the single position code reads 6.
      {"-lh2-", {"lh2 escape 0", Bits().bits("00000000 00000000 00000000 000000").bytes(), 33, std::string(33, '<')}},
      {"-lh2-", {"lh2 escape 255", Bits().bits("00000000 00000000 11111111 000000").bytes(), 288, std::string(288, '<')}},
      // Distance 1 from the second byte: space and '<' by turns.
      {"-lh2-", {"lh2 position low bits", Bits().bits("00000000 00000000 00000000 000001").bytes(), 33,
                 repeat("< ", 16) + "<"}},
      // -lh1-: 00000000 is symbol 116 ('t'), which takes over the code of 313;
      // 313 is a 60-byte match without extension bits; fixed row 0 positions.
      {"-lh1-", {"lh1 position code 0", Bits().bits("00000000 00000000 000 000000").bytes(), 61, std::string(61, 't')}},
      {"-lh1-", {"lh1 position code 1", Bits().bits("00000000 00000000 0010 000000").bytes(), 61,
                 std::string("t").append(60, ' ')}},
      {"-lh1-", {"lh1 second symbol 313", Bits().bits("00000000 11000101").bytes(), 2, "tt"}},
  };
  for (const AdaptiveCase& a : cases) expectDecodes(a.method, a.c);
}

}  // namespace
}  // namespace tovi
