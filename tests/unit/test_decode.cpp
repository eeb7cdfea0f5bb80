// The decode engine: bit input, CRC-16, the decode loop, the stored copy,
// progress and abort, the static Huffman decoder and the LZSS decoders, each
// fed with hand-made streams.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decode/context.h"
#include "test_decode_support.h"

namespace tovi::test {
namespace {

// --- Bit input -----------------------------------------------------------------

// A context reading `bytes` (of which the first packedSize form the entry).
struct BitFixture {
  DecodeContext* c = createDecodeContext();
  std::string bytes;
  MemorySource memory;
  BitInput in{};
  BitFixture(const std::string& packed, uint32_t packedSize) : bytes(packed) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    memory = {data, data + bytes.size()};
    prepareInputBuffer(*c, memorySource(memory), packedSize);
    resetBitInput(*c, in);
  }
  ~BitFixture() { destroyDecodeContext(c); }
  BitFixture(const BitFixture&) = delete;
  BitFixture& operator=(const BitFixture&) = delete;
};

TEST(DecodeBits, WindowAtStartAndPastTheEnd) {
  {
    BitFixture f("\xAB\xCD", 0);  // packed size 0: no byte is taken
    EXPECT_EQ(bitWindow(f.in), 0u);
    EXPECT_EQ(readBits(*f.c, f.in, 16), 0u);
    EXPECT_EQ(f.memory.next, reinterpret_cast<const uint8_t*>(f.bytes.data()));
  }
  {
    BitFixture f("\xAB\xCD", 1);  // one byte, then zero bits
    EXPECT_EQ(bitWindow(f.in), 0xAB00u);
    EXPECT_EQ(readBits(*f.c, f.in, 0), 0u);
    EXPECT_EQ(bitWindow(f.in), 0xAB00u);
    EXPECT_EQ(readBits(*f.c, f.in, 4), 0xAu);
    EXPECT_EQ(readBits(*f.c, f.in, 16), 0xB000u);
  }
  {
    BitFixture f("\x12\x34\x56\x78", 4);
    consumeBits(*f.c, f.in, 17);  // three bytes at once
    EXPECT_EQ(bitWindow(f.in), ((0x12345678ull << 17) >> 16) & 0xFFFFu);
  }
}

// Reads of every width, across refills of the read-ahead buffer, against a
// bit-by-bit reading of the same bytes; the stream ends in zero bits at the
// entry's packed size although the file goes on, and taking those bits (not
// looking at them) marks the entry: the data has run out.
TEST(DecodeBits, ReadsMatchABitByBitReading) {
  std::mt19937 rng(7);
  std::string bytes(kInputBufferSize + 5000, '\0');
  for (char& b : bytes) b = static_cast<char>(rng());
  const uint32_t packedSize = kInputBufferSize + 3001;
  auto refBit = [&](uint64_t pos) -> uint32_t {
    if (pos / 8 >= packedSize) return 0;
    return (static_cast<uint8_t>(bytes[pos / 8]) >> (7 - pos % 8)) & 1u;
  };
  BitFixture f(bytes, packedSize);
  uint64_t pos = 0;
  while (pos < static_cast<uint64_t>(packedSize) * 8 + 200) {
    const auto n = static_cast<uint32_t>(rng() % 18);  // 0-17
    uint32_t want = 0;
    for (uint32_t i = 0; i < n; ++i) want = (want << 1) | refBit(pos + i);
    uint32_t window = 0;
    for (uint32_t i = 0; i < 16; ++i) window = (window << 1) | refBit(pos + i);
    ASSERT_EQ(bitWindow(f.in), window) << "at bit " << pos;
    if (n == 17) {
      consumeBits(*f.c, f.in, 17);
    } else {
      ASSERT_EQ(readBits(*f.c, f.in, n), want) << "at bit " << pos;
    }
    pos += n;
    if (pos <= static_cast<uint64_t>(packedSize) * 8) {
      ASSERT_EQ(f.c->fault, DecodeResult::Ok) << "at bit " << pos;
    }
  }
  EXPECT_TRUE(packedDataOverrun(*f.c, f.in));
  EXPECT_EQ(f.c->fault, DecodeResult::InputEnded);
}

TEST(DecodeBits, ByteFetchReadsOnPastThePackedData) {
  // A byte-oriented decoder takes the bytes that follow the entry, in order
  // (here after the bit input took the entry's one byte).
  BitFixture f("\x01\x02\x03\x04", 1);
  EXPECT_EQ(fetchPackedByte(*f.c), 2);
  EXPECT_EQ(fetchPackedByte(*f.c), 3);
  EXPECT_EQ(fetchPackedByte(*f.c), 4);
  EXPECT_EQ(f.c->fault, DecodeResult::Ok);
  EXPECT_EQ(bitWindow(f.in), 0x0100u);
  EXPECT_EQ(fetchPackedByte(*f.c), 0);  // the file has ended
  EXPECT_EQ(f.c->fault, DecodeResult::InputEnded);
}

TEST(DecodeCrc, KnownValuesAndPieces) {
  EXPECT_EQ(updateCrc(0, reinterpret_cast<const uint8_t*>("abc"), 3), 0x9738);
  EXPECT_EQ(updateCrc(0, nullptr, 0), 0);
  std::mt19937 rng(3);
  std::string data(100, '\0');
  for (char& b : data) b = static_cast<char>(rng());
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  for (uint32_t cut = 0; cut <= 100; cut += 7) {
    const uint16_t first = updateCrc(0, p, cut);
    EXPECT_EQ(updateCrc(first, p + cut, 100 - cut), crc16(data)) << cut;
  }
}

// The wide forms (sixteen bytes a step, 64 with carry-less multiplication)
// against the bit-at-a-time form: every length around their step sizes, at
// every alignment, continued from a CRC that is not zero.
TEST(DecodeCrc, EveryLengthAndAlignmentAgreesWithTheBitwiseForm) {
  std::mt19937 rng(5);
  std::string data(4200, '\0');
  for (char& b : data) b = static_cast<char>(rng());
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  for (size_t length : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{63}, size_t{64},
                        size_t{65}, size_t{79}, size_t{80}, size_t{127}, size_t{128}, size_t{129}, size_t{200},
                        size_t{4096}, size_t{4100}}) {
    for (size_t offset = 0; offset < 16; offset += 5) {
      const std::string piece = data.substr(offset, length);
      EXPECT_EQ(updateCrc(0, p + offset, length), crc16(piece)) << length << " at " << offset;
      // A prefix of 3 bytes leaves a CRC with both bytes set.
      const std::string longer = data.substr(0, 3) + piece;
      EXPECT_EQ(updateCrc(updateCrc(0, p, 3), p + offset, length), crc16(longer)) << length << " at " << offset;
    }
  }
}

// --- Table builder ------------------------------------------------------------------

TEST(DecodeTable, CanonicalTablesNodesAndRefusals) {
  DecodeContext* c = createDecodeContext();
  uint16_t table[256];
  auto build = [&](std::vector<uint8_t> lengths) {
    for (uint16_t& e : table) e = 0x1234;
    return buildDecodeTable(*c, static_cast<int>(lengths.size()), lengths.data(), 8, table);
  };
  // Only zero lengths: the table is left as it was.
  EXPECT_TRUE(build(std::vector<uint8_t>(19, 0)));
  for (uint16_t e : table) ASSERT_EQ(e, 0x1234);
  // Lengths 1, 2, 3, 3 fill the table in code order.
  EXPECT_TRUE(build({1, 2, 3, 3}));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i < 128 ? 0 : i < 192 ? 1 : i < 224 ? 2 : 3) << i;
  // An under-full code: the rest of the table is cleared.
  EXPECT_TRUE(build({0, 2}));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i < 64 ? 1 : 0) << i;
  // Codes longer than the table: a node per further bit, numbered from the
  // symbol count, 0 for a 0 bit (left) and 1 (right).
  EXPECT_TRUE(build({1, 0, 0, 10, 10}));  // 0; 1000000000 and 1000000001
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[128], 5);               // first node
  EXPECT_EQ(c->treeLeft[5], 6);           // second node, after a 0 bit
  EXPECT_EQ(c->treeLeft[6], 3);
  EXPECT_EQ(c->treeRight[6], 4);
  EXPECT_EQ(walkTree(*c, table[128], 0x4000, 5), 4u);
  // Codes all longer than the table: the table is cleared before their nodes
  // go in, whatever it held.
  EXPECT_TRUE(build({0, 0, 9, 9}));  // 000000000 and 000000001
  EXPECT_EQ(table[0], 4);
  for (int i = 1; i < 256; ++i) ASSERT_EQ(table[i], 0) << i;
  EXPECT_EQ(walkTree(*c, table[0], 0x8000, 4), 3u);
  // Over-full codes and lengths above 16 are refused.
  EXPECT_FALSE(build({1, 1, 1}));
  EXPECT_FALSE(build({1, 17}));
  destroyDecodeContext(c);
}

// --- Decode loop and the static decoder -------------------------------------------

std::string lh5Stream(const std::vector<StaticBlock>& blocks) {
  BitWriter w;
  for (const StaticBlock& b : blocks) writeStaticBlock(w, b);
  return w.bytes();
}

// The items in blocks of at most 65,535 symbols.
std::string lh5Stream(const std::vector<Item>& items, int positionCodes = 14) {
  std::vector<StaticBlock> blocks;
  for (size_t i = 0; i < items.size(); i += 65535) {
    StaticBlock b;
    b.positionCodes = positionCodes;
    b.items.assign(items.begin() + static_cast<long>(i), items.begin() + static_cast<long>(std::min(items.size(), i + 65535)));
    blocks.push_back(b);
  }
  return lh5Stream(blocks);
}

TEST(DecodeLoop, MatchesLiteralsAndDistances) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string expect;
  };
  const std::vector<Case> cases = {
      {"distance 0 repeats the last byte", {lit('A'), match(5, 0)}, "AAAAAA"},
      {"distance 1", {lit('a'), lit('b'), match(4, 1)}, "ababab"},
      {"distance 2 and 3 (two extra-bit values)", {lit('x'), lit('y'), lit('z'), match(3, 2), match(3, 3)}, "xyzxyzzxy"},
      {"a match before the first byte copies spaces", {match(3, 100), lit('!')}, "   !"},
      {"longest match", {lit('q'), match(256, 0)}, std::string(257, 'q')},
      {"distance 4096-8191 (code 13)", {match(3, 8000), lit('e')}, "   e"},
  };
  for (const Case& k : cases) {
    DecodeRunner r;
    const Decoded d = r.run(kLh5, lh5Stream(k.items), static_cast<uint32_t>(k.expect.size()));
    EXPECT_EQ(d.result, DecodeResult::Ok) << k.name;
    EXPECT_EQ(d.output, k.expect) << k.name;
    EXPECT_EQ(d.crc, crc16(k.expect)) << k.name;
    EXPECT_FALSE(d.failed) << k.name;
  }
}

// A genuine bomb: 64 MiB of zeros from a few hundred bytes, in blocks whose
// one symbol and one position take no bits at all. Little packed data, but
// every symbol is in it: sound.
TEST(DecodeLoop, AGenuineBombDecodes) {
  constexpr uint32_t kSize = 64u << 20;
  StaticBlock first;
  first.items = {lit('\0'), match(255, 0)};
  std::vector<StaticBlock> blocks = {first};
  uint32_t matches = (kSize - 256) / 256;
  while (matches > 0) {
    StaticBlock b;
    b.singleSymbol = 256 + 253;  // a match of 256
    b.singlePosition = 0;        // distance 0
    b.items.assign(matches < 65535 ? matches : 65535, match(256, 0));
    matches -= static_cast<uint32_t>(b.items.size());
    blocks.push_back(b);
  }
  const std::string packed = lh5Stream(blocks);
  EXPECT_LT(packed.size(), 1024u);
  DecodeRunner r;
  const Decoded d = r.run(kLh5, packed, kSize, RunOptions().withoutOutput());
  EXPECT_FALSE(d.failed);
  EXPECT_EQ(d.result, DecodeResult::Ok);
  EXPECT_EQ(d.crc, 0);  // CRC-16/ARC of zeros
}

TEST(DecodeLoop, StopsAtTheOriginalSize) {
  DecodeRunner r;
  // Original size 3, but the match runs to 6 bytes: it is cut at 3, and the
  // CRC covers exactly those bytes.
  Decoded d = r.run(kLh5, lh5Stream({lit('A'), match(5, 0), lit('B')}), 3);
  EXPECT_EQ(d.output, "AAA");
  EXPECT_EQ(d.crc, crc16("AAA"));
  EXPECT_FALSE(d.failed);
  // Original size 0 reads no symbol and writes nothing.
  d = r.run(kLh5, lh5Stream({lit('A')}), 0);
  EXPECT_EQ(d.result, DecodeResult::Ok);
  EXPECT_EQ(d.output, "");
  EXPECT_EQ(d.crc, 0);
}

TEST(DecodeLoop, MatchAcrossTheDictionaryEnd) {
  // -lh4- (4,096 bytes): fill to 4,094, then a match of 10 that wraps the
  // destination (and then the source) across the end.
  std::vector<Item> items;
  std::string expect;
  for (int i = 0; i < 4094; ++i) {
    const char ch = static_cast<char>('a' + (i * 7) % 26);
    items.push_back(lit(ch));
    expect += ch;
  }
  items.push_back(match(10, 4));
  for (int i = 0; i < 10; ++i) expect += expect[expect.size() - 5];
  items.push_back(match(20, 4095));  // the oldest byte still in the ring
  for (int i = 0; i < 20; ++i) expect += expect[expect.size() - 4096];
  DecodeRunner r;
  const Decoded d = r.run(kLh4, lh5Stream(items), static_cast<uint32_t>(expect.size()));
  EXPECT_EQ(d.output, expect);
  EXPECT_EQ(d.crc, crc16(expect));
}

TEST(DecodeStatic, SingleCodeBlocksAndTheFullBlockSize) {
  // Symbol code of one symbol: no bits per symbol; position code of one code:
  // only the extra bits. Block size 0 holds 65,536 symbols.
  StaticBlock one;
  one.singleSymbol = 'x';
  one.sizeField = 0;
  one.items.assign(65536, lit('x'));
  StaticBlock two;
  two.singleSymbol = 256 + 2;  // match of 5
  two.singlePosition = 3;      // distances 4-7: two extra bits each
  two.items = {{258, 4}, {258, 7}};
  StaticBlock three;
  three.items = {lit('y')};
  std::string expect(65536 + 10, 'x');
  expect += 'y';
  DecodeRunner r;
  const Decoded d = r.run(kLh5, lh5Stream({one, two, three}), static_cast<uint32_t>(expect.size()));
  EXPECT_EQ(d.output, expect);
  EXPECT_FALSE(d.failed);
}

TEST(DecodeStatic, LongCodesLengthCodingAndZeroRuns) {
  // Symbol lengths 1, 2, ..., 16, 16 for 17 symbols spread over the alphabet
  // (the two longest go through the table's node trees), written with a
  // length code whose own lengths run from 2 to 10 (7 and more in unary) and
  // with zero runs of every kind between them.
  StaticBlock b;
  b.symbolLengths.assign(510, 0);
  const int symbols[17] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 258, 509};
  for (int i = 0; i < 17; ++i) b.symbolLengths[static_cast<size_t>(symbols[i])] = static_cast<uint8_t>(i < 16 ? i + 1 : 16);
  b.lengthCodeLengths = {2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 10};
  b.positionLengths = {2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8};
  b.items = {lit('o'), lit('a'), {509, 0}, lit('n'), {258, 1}, lit('o')};
  const std::string expect = "oa" + std::string(256, 'a') + "n" + "an" "ana" + "o";
  DecodeRunner r;
  const Decoded d = r.run(kLh5, lh5Stream({b}), static_cast<uint32_t>(expect.size()));
  EXPECT_EQ(d.output, expect);
  EXPECT_FALSE(d.failed);
}

TEST(DecodeStatic, ZeroRunAfterTheThirdLengthCodeLength) {
  // Length code lengths 3, 3, 3, then the run 11 (entries 3-5 zero), then 6
  // more: the next length read goes to index 6.
  StaticBlock b;
  b.lengthCodeLengths = {3, 3, 3, 0, 0, 0, 3, 3, 3, 3, 4, 4, 0, 0, 0, 0, 0, 0, 0};
  b.symbolLengths.assign(510, 0);
  for (int s : {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}) b.symbolLengths[static_cast<size_t>(s)] = 4;  // code 6
  b.symbolLengths[300] = 8;                                                                              // code 10
  b.symbolLengths[301] = 8;
  b.items = {lit('A'), lit('H'), {300, 0}};
  BitWriter w;
  writeStaticBlock(w, b);
  DecodeRunner r;
  const Decoded d = r.run(kLh5, w.bytes(), 2 + 47);
  EXPECT_EQ(d.output, "AH" + std::string(47, 'H'));
}

TEST(DecodeStatic, PositionCodesOfEveryMethod) {
  struct Case {
    int32_t method;
    int positionCodes;
    uint32_t distance;
  };
  const std::vector<Case> cases = {
      {kLh4, 14, 4095}, {kLh5, 14, 8191}, {kLh6, 16, 32767}, {kLh7, 17, 65535}, {kLh7, 17, 32768},
  };
  for (const Case& k : cases) {
    const uint32_t size = 1u << kMethods[k.method].dictionaryBits;
    std::vector<Item> items;
    std::string expect;
    for (uint32_t i = 0; i < size; ++i) {
      const char ch = static_cast<char>(i % 251);
      items.push_back(lit(ch));
      expect += ch;
    }
    items.push_back(match(7, k.distance));
    for (int i = 0; i < 7; ++i) expect += expect[expect.size() - k.distance - 1];
    DecodeRunner r;
    const Decoded d = r.run(k.method, lh5Stream(items, k.positionCodes), static_cast<uint32_t>(expect.size()));
    EXPECT_EQ(d.output, expect) << kMethods[k.method].id << " " << k.distance;
  }
}

// --- LZSS ------------------------------------------------------------------------

TEST(DecodeLzss, LzsItems) {
  BitWriter w;
  w.put(0x100 | 'A', 9);              // literal A
  w.put((17u << 4) | 0, 16);          // match: position 17 (ring index 34, spaces), length 2
  w.put(0x100 | 'B', 9);
  // Position p names ring index p + 17: the A written at index 0 is p = 2031.
  w.put((2031u << 4) | 15, 16);       // length 17 from the A on, over itself
  std::string expect = "A  B";
  for (size_t i = 0; i < 17; ++i) expect += expect[i];
  DecodeRunner r;
  const Decoded d = r.run(kLzs, w.bytes(), static_cast<uint32_t>(expect.size()));
  EXPECT_EQ(d.output, expect);
}

TEST(DecodeLzss, Lz5PresetRingAndFlagGroups) {
  struct Case {
    const char* name;
    std::string stream;
    std::string expect;
  };
  std::string rising, falling;
  for (int v = 0; v < 18; ++v) rising += static_cast<char>(v);
  for (int v = 255; v > 255 - 18; --v) falling += static_cast<char>(v);
  const std::vector<Case> cases = {
      {"position 0, field 10: thirteen zeros", std::string("\x00\x00\x0A", 3), std::string(13, '\0')},
      {"the run of value 7", std::string("\x00\x5B\x00", 3), std::string(3, '\x07')},  // 13 * 7 = 91
      {"values rising", std::string("\x00\x00\xDF", 3), rising},    // position 0xD00: ring index 3346
      {"values falling", std::string("\x00\x00\xEF", 3), falling},  // position 0xE00: ring index 3602
      {"zeros then spaces at the ring's end", std::string("\x00\x7E\xFF", 3),  // ring index 3984
       std::string(2, '\0') + std::string(16, ' ')},
      {"ring indexes 0-17 start as zeros", std::string("\x00\xEE\xFF", 3), std::string(18, '\0')},
      {"eight literals", std::string("\xFF" "abcdefgh", 9), "abcdefgh"},
      {"distance 0 repeats the last byte",  // write index 1: position 1 - 19 mod 4096 = 4078
       std::string("\x01" "z\xEE\xF0", 4), "z" + std::string(3, 'z')},
  };
  for (const Case& k : cases) {
    DecodeRunner r;
    const Decoded d = r.run(kLz5, k.stream, static_cast<uint32_t>(k.expect.size()));
    EXPECT_EQ(d.output, k.expect) << k.name;
  }
}

TEST(DecodeLzss, Lz5EntriesStartAfresh) {
  // 30 literals overwrite the zeros at ring index 18-30 and leave a flag
  // group with two items to go; the next entry starts with a new flag byte
  // and the preset ring.
  std::string s;
  for (int g = 0; g < 3; ++g) s += "\xFF" + std::string(8, 'Q');
  s += "\xFF" + std::string(6, 'Q');
  DecodeRunner r;
  Decoded d = r.run(kLz5, s, 30);
  EXPECT_EQ(d.output, std::string(30, 'Q'));
  d = r.run(kLz5, std::string("\x00\x00\x0A", 3), 13);
  EXPECT_EQ(d.output, std::string(13, '\0'));
}

// --- Stored copy ------------------------------------------------------------------

// The buffer call: memory in, memory out, the bytes produced counted also
// where the entry ends early or cannot be decoded.
TEST(DecodeBuffer, MemoryToMemory) {
  const std::string packed = lh5Stream({lit('A'), match(100, 0), lit('B')});
  const std::string whole = std::string(101, 'A') + "B";
  struct Case {
    const char* name;
    int32_t method;
    std::string in;
    size_t outSize;
    DecodeResult result;
    std::string out;  // the bytes produced
  };
  const std::vector<Case> cases = {
      {"compressed", kLh5, packed, whole.size(), DecodeResult::Ok, whole},
      {"stored", kLh0, "stored", 6, DecodeResult::Ok, "stored"},
      {"stored, input ends early", kLz4, "sto", 6, DecodeResult::InputEnded, "sto"},
      {"directory", kLhd, "", 0, DecodeResult::Ok, ""},
      {"no such method", kMethodCount, packed, whole.size(), DecodeResult::BadData, ""},
  };
  DecodeContext* c = createDecodeContext();
  ASSERT_NE(c, nullptr);
  for (const Case& k : cases) {
    std::string out(k.outSize, '\0');
    size_t actual = 12345;
    const DecodeOutcome o = decodeBuffer(*c, k.method, reinterpret_cast<const uint8_t*>(k.in.data()), k.in.size(),
                                         reinterpret_cast<uint8_t*>(out.data()), out.size(), &actual);
    EXPECT_EQ(o.result, k.result) << k.name;
    ASSERT_EQ(actual, k.out.size()) << k.name;
    EXPECT_EQ(out.substr(0, actual), k.out) << k.name;
    EXPECT_EQ(o.crc, crc16(k.out)) << k.name;
  }
  destroyDecodeContext(c);
}

TEST(DecodeStored, ChunksProgressAndCrc) {
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  DecodeRunner r;
  r.session.progress.progressTotal = 5000;  // a value per 50 bytes
  const Decoded d = r.run(kLh0, data, 5000, RunOptions().followedBy("trailing"));
  EXPECT_EQ(d.output.size(), 5000u);
  EXPECT_EQ(d.output, data);
  EXPECT_EQ(d.crc, crc16(data));
  EXPECT_EQ(d.inputPosition, 5000);
  EXPECT_EQ(r.host.progress, (std::vector<uint32_t>{2048 / 50, 4096 / 50, 100}));
}

TEST(DecodeStored, ArchiveEndingInsideTheEntry) {
  DecodeRunner r;
  const Decoded d = r.run(kLz4, std::string(3000, 'k'), 10000);
  EXPECT_EQ(d.output.size(), 3000u);
  EXPECT_EQ(d.output, std::string(3000, 'k'));
  EXPECT_TRUE(d.failed);
}

TEST(DecodeOutput, AFailingWriteIsReported) {
  FILE* full = fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr) << "/dev/full is missing";
  setvbuf(full, nullptr, _IONBF, 0);
  DecodeRunner r;
  const std::string packed = lh5Stream({lit('A'), match(100, 0)});
  const auto* data = reinterpret_cast<const uint8_t*>(packed.data());
  MemorySource in{data, data + packed.size()};
  const DecodeJob job{memorySource(in), fileSink(full), 101, packed.size(), kLh5, &r.session.continueExtraction};
  EXPECT_EQ(decodeEntryData(*r.session.decoder, job).result, DecodeResult::OutputFailed);
  in = {data, data + packed.size()};
  const DecodeJob stored{memorySource(in), fileSink(full), packed.size(), packed.size(), kLh0,
                         &r.session.continueExtraction};
  EXPECT_EQ(decodeEntryData(*r.session.decoder, stored).result, DecodeResult::OutputFailed);
  fclose(full);
}

// --- Progress and abort --------------------------------------------------------------

TEST(DecodeProgress, Formula) {
  struct Case {
    uint64_t total, done, entry;
    uint32_t last;
    std::vector<uint32_t> sent;
  };
  const std::vector<Case> cases = {
      {0, 0, 500, 0, {}},            // an empty archive sends nothing
      {500, 0, 250, 0, {50}},        // done x 100 / total
      {1000, 0, 999, 0, {99}},       // 1000 still multiplies
      {999, 0, 500, 0, {50}},        // 500 x 100 / 999 (not 500 / 9 = 55)
      {1099, 0, 1099, 0, {100}},     // the whole total is 100, never more
      {1099, 0, 5000, 0, {100}},     // nor is more than the total
      {0x300000000ull, 0x180000000ull, 0, 0, {50}},  // totals past 4 GiB
      {0xFFFFFFFFFFull, 0, 0xFFFFFFFFull, 0, {}},   // 0.39% is still 0
      {200000, 1000, 1000, 0, {1}},  // the entries before count
      {200000, 0, 1999, 0, {}},      // the first value 0 is not sent
      {200000, 0, 4000, 2, {}},      // a repeated value is not sent
  };
  for (const Case& k : cases) {
    RecordingHost host;
    SfxSession s;
    s.host = &host;
    s.progress.progressTotal = k.total;
    s.progress.progressDone = k.done;
    s.progress.lastProgressValue = k.last;
    reportProgress(s, k.entry);
    EXPECT_EQ(host.progress, k.sent) << k.total << " " << k.entry;
  }
}

// The loop reports only when the shown value can change; what reaches the
// host must equal a report after every symbol.
TEST(DecodeProgress, LoopSendsWhatAReportPerSymbolSends) {
  std::vector<Item> items;
  std::vector<uint32_t> ends;  // entry bytes after each symbol
  std::mt19937 rng(11);
  uint32_t produced = 0;
  while (produced < 60000) {
    if (rng() % 3 == 0) {
      const auto len = static_cast<uint32_t>(3 + rng() % 254);
      items.push_back(match(len, static_cast<uint32_t>(rng() % 8000)));
      produced += len;
    } else {
      items.push_back(lit(static_cast<char>(rng())));
      produced += 1;
    }
    ends.push_back(produced);
  }
  std::vector<StaticBlock> blocks;
  for (size_t i = 0; i < items.size(); i += 5000) {
    StaticBlock b;
    b.items.assign(items.begin() + static_cast<long>(i), items.begin() + static_cast<long>(std::min(items.size(), i + 5000)));
    blocks.push_back(b);
  }
  const std::string packed = lh5Stream(blocks);
  struct Counters {
    uint64_t total, done;
    uint32_t last;
  };
  const std::vector<Counters> cases = {
      {produced, 0, 0},        {produced * 3ull, produced, 33}, {900, 100, 7},
      {4000000000u, 3999990000u, 99}, {150000, 0xFFFFFFFFu - 30000, 28}, {1001, 0, 0},
      {0x500000000ull, 0x4FFFF0000ull, 99}, {produced * 1000ull, produced * 499ull, 49},
  };
  for (const Counters& k : cases) {
    SfxSession reference;
    RecordingHost expected;
    reference.host = &expected;
    reference.progress = {k.total, k.done, k.last};
    for (uint32_t e : ends) reportProgress(reference, e);

    DecodeRunner r;
    r.session.progress = {k.total, k.done, k.last};
    r.run(kLh5, packed, produced, RunOptions().withoutOutput());
    EXPECT_EQ(r.host.progress, expected.progress) << k.total << " " << k.done;
    EXPECT_EQ(r.session.progress.lastProgressValue, reference.progress.lastProgressValue);
  }
}

TEST(DecodeAbort, AfterTheFirstSymbolOrChunk) {
  for (int32_t method : {kLh5, kLzs, kLz5, kLh0}) {
    std::string packed;
    if (method == kLh5) packed = lh5Stream({lit('a'), lit('b'), lit('c')});
    if (method == kLzs) {
      BitWriter w;
      for (char ch : {'a', 'b', 'c'}) w.put(0x100u | static_cast<uint8_t>(ch), 9);
      packed = w.bytes();
    }
    if (method == kLz5) packed = "\x07" "abc";
    if (method == kLh0) packed = std::string(5000, 's');
    DecodeRunner r;
    r.session.progress.progressTotal = method == kLh0 ? 5000 : 3;
    r.host.abortAt = 1;
    const Decoded d = r.run(method, packed, method == kLh0 ? 5000 : 3);
    EXPECT_EQ(d.result, DecodeResult::Aborted) << kMethods[method].id;
    EXPECT_EQ(r.host.progress.size(), 1u) << kMethods[method].id;
    // The decoders hold their output in the dictionary: nothing reached the
    // file. The stored copy wrote its first chunk.
    EXPECT_EQ(d.output.size(), method == kLh0 ? 2048u : 0u) << kMethods[method].id;
  }
}

}  // namespace
}  // namespace tovi::test
