// The tool build's static decoder takes most symbols through its fast
// stretch and the others through the careful step, which checks every bound.
// Decoding every symbol the careful way must give the same bytes, CRC,
// result, progress and input position, and both must give what a
// byte-by-byte model of the ring dictionary gives. The cases sit where the
// fast stretch has to stop or copy with care: overlapping matches of every
// short period, matches across the output chunk's end, an entry ending
// inside a match, input ending while the stretch runs, progress and abort,
// long codes and damaged streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decode/context.h"
#include "encode/encoder.h"
#include "test_decode_support.h"

namespace tovi::test {
namespace {

int positionCodesFor(int32_t method) { return positionLayoutFor(kMethods[method].dictionaryBits).codes; }

// The items in blocks of `blockSymbols` symbols.
std::string staticStream(int32_t method, const std::vector<Item>& items, size_t blockSymbols = 65535) {
  BitWriter w;
  for (size_t i = 0; i < items.size(); i += blockSymbols) {
    StaticBlock b;
    b.positionCodes = positionCodesFor(method);
    b.items.assign(items.begin() + static_cast<long>(i),
                   items.begin() + static_cast<long>(std::min(items.size(), i + blockSymbols)));
    writeStaticBlock(w, b);
  }
  return w.bytes();
}

// What the items mean, byte by byte in a ring of the method's dictionary
// size that starts full of spaces.
std::string modelOutput(int32_t method, const std::vector<Item>& items) {
  const uint32_t size = 1u << kMethods[method].dictionaryBits;
  std::string ring(size, ' ');
  std::string out;
  uint32_t pos = 0;
  for (const Item& it : items) {
    if (it.symbol < 256) {
      out += static_cast<char>(it.symbol);
      ring[pos] = static_cast<char>(it.symbol);
      pos = (pos + 1) & (size - 1);
      continue;
    }
    uint32_t from = (pos - it.distance - 1) & (size - 1);
    for (uint32_t i = 0; i < it.symbol - kLengthBias; ++i) {
      const char ch = ring[from];
      out += ch;
      ring[pos] = ch;
      pos = (pos + 1) & (size - 1);
      from = (from + 1) & (size - 1);
    }
  }
  return out;
}

struct Way {
  Decoded d;
  std::vector<uint32_t> progress;
};

struct EntryRun {
  int32_t method;
  std::string packed;
  uint32_t originalSize;
  RunOptions options;
  ProgressCounters counters;
  size_t abortAt = 0;
};

Way decodeOneWay(const EntryRun& k, bool carefulOnly) {
  DecodeRunner r;
  r.session.decoder->carefulOnly = carefulOnly;
  r.session.progress = k.counters;
  r.host.abortAt = k.abortAt;
  Way w;
  w.d = r.run(k.method, k.packed, k.originalSize, k.options);
  w.progress = r.host.progress;
  return w;
}

// Decodes both ways; returns the fast way's result after comparing. An
// archive file that ends before the packed data is noticed when the read-ahead
// meets its end, which depends on how full the bit buffer was kept: then
// both ways end alike, one output a prefix of the other.
Decoded expectBothWaysAlike(const std::string& name, const EntryRun& k, bool fileCut = false) {
  const Way fast = decodeOneWay(k, false);
  const Way careful = decodeOneWay(k, true);
  EXPECT_EQ(fast.d.result, careful.d.result) << name;
  if (fileCut) {
    const std::string& shorter = fast.d.output.size() < careful.d.output.size() ? fast.d.output : careful.d.output;
    const std::string& longer = fast.d.output.size() < careful.d.output.size() ? careful.d.output : fast.d.output;
    EXPECT_TRUE(longer.compare(0, shorter.size(), shorter) == 0) << name;
    return fast.d;
  }
  EXPECT_EQ(fast.d.crc, careful.d.crc) << name;
  EXPECT_TRUE(fast.d.output == careful.d.output) << name << ": outputs of " << fast.d.output.size() << " and "
                                                 << careful.d.output.size() << " bytes differ";
  EXPECT_EQ(fast.d.inputPosition, careful.d.inputPosition) << name;
  EXPECT_EQ(fast.progress, careful.progress) << name;
  return fast.d;
}

// Literals of a seed text, then matches of every period from 1 to 20 at
// lengths around the copy's word sizes, repeated with a literal between.
std::vector<Item> overlapItems() {
  std::vector<Item> items;
  std::mt19937 rng(21);
  for (int round = 0; round < 30; ++round) {
    for (int i = 0; i < 24; ++i) items.push_back(lit(static_cast<char>('a' + rng() % 26)));
    for (uint32_t back = 1; back <= 20; ++back) {
      for (uint32_t length : {3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 33u, 100u, 255u, 256u}) {
        items.push_back(match(length, back - 1));
        items.push_back(lit(static_cast<char>('A' + rng() % 26)));
      }
    }
  }
  return items;
}

// About 400,000 bytes of literals and matches of 3-256 bytes at distances
// all over the dictionary (and before the start, into the spaces), so that
// matches run across the output chunk's end again and again.
std::vector<Item> spreadItems(int32_t method, uint32_t seed) {
  const uint32_t maxDistance = (1u << (positionCodesFor(method) - 2)) * 2 - 1;
  std::vector<Item> items;
  std::mt19937 rng(seed);
  uint32_t produced = 0;
  while (produced < 400000) {
    if (rng() % 3 == 0) {
      const auto length = static_cast<uint32_t>(rng() % 4 == 0 ? 200 + rng() % 57 : 3 + rng() % 30);
      items.push_back(match(length, static_cast<uint32_t>(rng() % (maxDistance + 1))));
      produced += length;
    } else {
      items.push_back(lit(static_cast<char>('a' + rng() % 20)));
      ++produced;
    }
  }
  return items;
}

TEST(DecodeFastStretch, OverlapsOfEveryShortPeriod) {
  for (int32_t method : {kLh5, kLh7}) {
    const std::vector<Item> items = overlapItems();
    const std::string expect = modelOutput(method, items);
    const EntryRun k{method, staticStream(method, items), static_cast<uint32_t>(expect.size()), {}, {}};
    const Decoded d = expectBothWaysAlike(std::string("overlaps ") + kMethods[method].id, k);
    EXPECT_TRUE(d.output == expect) << kMethods[method].id;
    EXPECT_EQ(d.crc, crc16(expect));
  }
}

TEST(DecodeFastStretch, EdgesOfTheStretch) {
  for (int32_t method : {kLh4, kLh5, kLh6, kLh7}) {
    const std::vector<Item> items = spreadItems(method, 30 + static_cast<uint32_t>(method));
    const std::string expect = modelOutput(method, items);
    const std::string packed = staticStream(method, items, 4000);
    const auto size = static_cast<uint32_t>(expect.size());
    const auto packedSize = static_cast<uint32_t>(packed.size());
    struct Case {
      const char* name;
      EntryRun run;
      uint32_t expectBytes;  // the model's bytes that come out (UINT32_MAX: not compared)
      DecodeResult result;
      bool fileCut = false;
    };
    const Case cases[] = {
        {"whole", {method, packed, size, {}, {}}, size, DecodeResult::Ok},
        {"ends inside a match", {method, packed, 150001, {}, {}}, 150001, DecodeResult::Ok},
        {"ends 300 bytes in", {method, packed, 300, {}, {}}, 300, DecodeResult::Ok},
        {"packed size cut", {method, packed, size, RunOptions().packedBytes(packedSize / 2), {}}, UINT32_MAX,
         DecodeResult::InputEnded},
        {"archive cut", {method, packed.substr(0, packedSize / 3), size, RunOptions().packedBytes(packedSize), {}},
         UINT32_MAX, DecodeResult::InputEnded, true},
        {"progress every percent", {method, packed, size, {}, {size * 3ull, size, 33}}, size, DecodeResult::Ok},
        {"progress every few bytes", {method, packed, size, {}, {2000, 0, 0}}, size, DecodeResult::Ok},
        {"aborted", {method, packed, size, {}, {size, 0, 0}, 40}, UINT32_MAX, DecodeResult::Aborted},
    };
    for (const Case& c : cases) {
      const std::string name = std::string(kMethods[method].id) + " " + c.name;
      const Decoded d = expectBothWaysAlike(name, c.run, c.fileCut);
      EXPECT_EQ(d.result, c.result) << name;
      if (c.expectBytes != UINT32_MAX) {
        EXPECT_TRUE(d.output == expect.substr(0, c.expectBytes)) << name;
        EXPECT_EQ(d.crc, crc16(expect.substr(0, c.expectBytes))) << name;
      }
    }
  }
}

TEST(DecodeFastStretch, EncodedDataWithLongCodes) {
  // Skewed bytes: rare ones get codes longer than the tables' bits.
  std::mt19937 rng(9);
  std::string data;
  while (data.size() < 300000) {
    const auto r = static_cast<uint32_t>(rng() % 1000);
    if (r < 600) {
      data += static_cast<char>('a' + rng() % 4);
    } else if (r < 990) {
      data += static_cast<char>('e' + rng() % 40);
    } else {
      data += static_cast<char>(rng());
    }
    if (rng() % 50 == 0 && data.size() > 1000) data += data.substr(data.size() - 1 - rng() % 900, 3 + rng() % 200);
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  for (auto [method, index] : {std::pair{encode::Method::Lh5, kLh5}, std::pair{encode::Method::Lh7, kLh7}}) {
    const std::vector<uint8_t> packed = encode::compressBuffer(method, bytes, data.size());
    const EntryRun k{index, std::string(packed.begin(), packed.end()), static_cast<uint32_t>(data.size()), {}, {}};
    const Decoded d = expectBothWaysAlike(std::string("encoded ") + kMethods[index].id, k);
    EXPECT_TRUE(d.output == data) << kMethods[index].id;
    EXPECT_EQ(d.result, DecodeResult::Ok);
  }
}

TEST(DecodeFastStretch, DamagedStreams) {
  const std::vector<Item> items = spreadItems(kLh7, 77);
  const std::string packed = staticStream(kLh7, items, 3000);
  const auto size = static_cast<uint32_t>(modelOutput(kLh7, items).size());
  std::mt19937 rng(13);
  for (int i = 0; i < 40; ++i) {
    std::string damaged = packed;
    const size_t at = rng() % damaged.size();
    damaged[at] = static_cast<char>(damaged[at] ^ (1 << (rng() % 8)));
    expectBothWaysAlike("bit flipped at " + std::to_string(at), {kLh7, damaged, size, {}, {}});
  }
  std::string noise(100000, '\0');
  for (char& b : noise) b = static_cast<char>(rng());
  for (int32_t method : {kLh4, kLh5, kLh6, kLh7}) {
    expectBothWaysAlike(std::string("noise ") + kMethods[method].id, {method, noise, 1000000, {}, {}});
  }
}

}  // namespace
}  // namespace tovi::test
