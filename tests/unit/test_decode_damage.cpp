// Damaged data: code descriptions that no encoder writes, and real streams
// cut short or with flipped bits. Decoding must stay inside its arrays (the
// sanitizer build checks that), end, and never pass a changed output as
// sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/header.h"
#include "decode/context.h"
#include "test_decode_support.h"
#include "test_support.h"

namespace tovi::test {
namespace {

// A block head up to the symbol code's lengths, with a length code that
// gives every length symbol 5 bits (length symbol c is then the 5 bits c).
void putLengthCodeOfFives(BitWriter& w, uint32_t blockSize) {
  w.put(blockSize, 16);
  w.put(19, 5);
  for (int i = 0; i < 19; ++i) {
    w.put(5, 3);
    if (i == 2) w.put(0, 2);
  }
}

struct DamageCase {
  const char* name;
  std::string stream;  // a block head up to and including the damage
  DecodeResult expected = DecodeResult::BadData;
};

// countBits: the width of the position code's count field (4 for -lh4- and
// -lh5-, 5 for -lh6- and -lh7-); firstBadPosition: the first position code
// out of range.
std::vector<DamageCase> damagedHeads(int countBits, uint32_t firstBadPosition) {
  std::vector<DamageCase> cases;
  {
    BitWriter w;  // a zero run of 531 symbols from index 0
    putLengthCodeOfFives(w, 100);
    w.put(510, 9);
    w.put(2, 5);
    w.put(511, 9);
    cases.push_back({"zero run past the last symbol", w.bytes()});
  }
  {
    BitWriter w;  // 511 symbol lengths for 510 symbols
    putLengthCodeOfFives(w, 100);
    w.put(511, 9);
    for (int i = 0; i < 511; ++i) w.put(3 + 9, 5);
    cases.push_back({"more symbol lengths than symbols", w.bytes()});
  }
  {
    BitWriter w;  // every symbol of length 1
    putLengthCodeOfFives(w, 100);
    w.put(510, 9);
    for (int i = 0; i < 510; ++i) w.put(3, 5);
    cases.push_back({"over-full symbol code", w.bytes()});
  }
  for (uint32_t v : {510u, 511u}) {
    BitWriter w;
    w.put(100, 16);
    w.put(0, 5), w.put(0, 5);
    w.put(0, 9), w.put(v, 9);
    cases.push_back({"single symbol out of range", w.bytes()});
  }
  {
    BitWriter w;  // a length code of one symbol that does not exist
    w.put(100, 16);
    w.put(0, 5), w.put(25, 5);
    w.put(3, 9);
    cases.push_back({"single length symbol out of range", w.bytes()});
  }
  for (uint32_t v : {firstBadPosition, (1u << countBits) - 1}) {
    BitWriter w;
    w.put(2, 16);
    w.put(0, 5), w.put(0, 5);
    w.put(0, 9), w.put(300, 9);
    w.put(0, countBits), w.put(v, countBits);
    cases.push_back({"single position code out of range", w.bytes()});
  }
  {
    BitWriter w;  // position lengths of 20 (unary to the window's end)
    w.put(3, 16);
    w.put(0, 5), w.put(0, 5);
    w.put(0, 9), w.put(300, 9);
    w.put(firstBadPosition, countBits);
    for (uint32_t i = 0; i < firstBadPosition; ++i) w.put(0x1FFFE, 17);
    cases.push_back({"position code lengths above 16", w.bytes()});
  }
  {
    BitWriter w;  // length code lengths 1, 1, 20
    w.put(100, 16);
    w.put(3, 5);
    w.put(1, 3), w.put(1, 3), w.put(0x1FFFF, 17);
    w.put(0, 2);
    w.put(3, 9);
    cases.push_back({"length code lengths above 16", w.bytes()});
  }
  {
    BitWriter w;  // 510 symbol lengths announced, all of them in one zero run
    putLengthCodeOfFives(w, 100);
    w.put(510, 9);
    w.put(2, 5), w.put(490, 9);
    w.put(0, countBits), w.put(0, countBits);
    cases.push_back({"symbol code announced without a length", w.bytes()});
  }
  {
    BitWriter w;  // three length-code lengths announced, all 0
    w.put(100, 16);
    w.put(3, 5);
    w.put(0, 3), w.put(0, 3), w.put(0, 3);
    w.put(0, 2);
    cases.push_back({"length code announced without a length", w.bytes()});
  }
  {
    BitWriter w;  // every position code length 0
    w.put(100, 16);
    w.put(0, 5), w.put(0, 5);
    w.put(0, 9), w.put(300, 9);
    w.put(firstBadPosition, countBits);
    for (uint32_t i = 0; i < firstBadPosition; ++i) w.put(0, 3);
    cases.push_back({"position code announced without a length", w.bytes()});
  }
  {
    // Three symbols of 13 bits, 0000000000000 to 0000000000010: the node
    // after 000000000001 has no leaf for a 1 bit. A literal, then that code.
    BitWriter w;
    putLengthCodeOfFives(w, 100);
    w.put(100, 9);
    w.put(2, 5), w.put(97 - 20, 9);
    for (int i = 0; i < 3; ++i) w.put(2 + 13, 5);
    w.put(0, countBits), w.put(0, countBits);
    w.put(0, 13), w.put(3, 13);
    cases.push_back({"a code the tree does not hold", w.bytes()});
  }
  return cases;
}

TEST(DecodeDamage, BadCodeDescriptionsEndTheEntry) {
  struct Method {
    int32_t index;
    int countBits;
    uint32_t positionCodes;
  };
  for (const Method& m : {Method{kLh5, 4, 14}, Method{kLh7, 5, 17}}) {
    for (const DamageCase& k : damagedHeads(m.countBits, m.positionCodes)) {
      const int32_t method = m.index;
      DecodeRunner r;
      // Packed bytes go on behind the damage, zero bits that a decoder
      // without the check would read as sound codes and symbols to the
      // end: the entry ends for the damage itself, as BadData, not for the
      // data running out.
      const Decoded d = r.run(method, k.stream + std::string(8192, '\0'), 5000);
      EXPECT_EQ(d.result, k.expected) << k.name << " " << kMethods[method].id;
      EXPECT_TRUE(d.failed) << k.name << " " << kMethods[method].id;
      EXPECT_LE(d.output.size(), 5000u + 256u) << k.name;
      // The context serves the next entry as if nothing had happened.
      const Decoded next = r.run(kLz5, "\xFF" "abcdefgh", 8);
      EXPECT_EQ(next.output, "abcdefgh") << k.name;
      EXPECT_FALSE(next.failed) << k.name;
    }
  }
}

// Codes all longer than the table's bits: whatever an earlier entry left in
// the table (here the 10-bit single position code that -lh3- may write) must
// not be taken for the new codes' nodes.
TEST(DecodeDamage, StaleTablesFromAnotherMethod) {
  StaticBlock b;
  b.symbolLengths.assign(510, 0);
  b.symbolLengths['a'] = 13;
  b.symbolLengths['b'] = 13;
  b.positionLengths.assign(14, 9);
  b.items = {lit('a'), lit('b'), lit('a')};
  BitWriter w;
  writeStaticBlock(w, b);
  for (uint16_t stale : {uint16_t{0}, uint16_t{1023}}) {
    DecodeRunner r;
    for (uint16_t& e : r.session.decoder->symbolTable) e = stale;
    for (uint16_t& e : r.session.decoder->positionTable) e = stale;
    const Decoded d = r.run(kLh5, w.bytes(), 3);
    EXPECT_EQ(d.output, "aba") << stale;
    EXPECT_FALSE(d.failed) << stale;
  }
}

// A second block whose code has lengths announced and none of them non-zero
// reads nothing the first block left in the tables: whichever decoder build,
// the entry ends as damaged right there, after the first block's bytes.
TEST(DecodeDamage, CodeWithoutLengthsAfterAnotherBlock) {
  StaticBlock first;
  first.items = {lit('x'), lit('y'), lit('z'), match(5, 2)};
  for (const bool symbolCode : {true, false}) {
    BitWriter w;
    writeStaticBlock(w, first);
    putLengthCodeOfFives(w, 100);
    if (symbolCode) {
      w.put(510, 9);
      w.put(2, 5), w.put(490, 9);
      w.put(0, 4), w.put(0, 4);
    } else {
      w.put(300, 9);
      for (int i = 0; i < 300; ++i) w.put(3 + 9, 5);
      w.put(14, 4);
      for (int i = 0; i < 14; ++i) w.put(0, 3);
    }
    // Symbols of 3s as the previous code would read them, the stale table's
    // way to a sound-looking file.
    for (int i = 0; i < 64; ++i) w.put(3, 9);
    DecodeRunner r;
    const Decoded d = r.run(kLh5, w.bytes(), 8 + 100, RunOptions().followedBy(std::string(64, '\x5A')));
    EXPECT_EQ(d.result, DecodeResult::BadData) << symbolCode;
    EXPECT_EQ(d.output.substr(0, 8), "xyzxyzxy") << symbolCode;
    EXPECT_LE(d.output.size(), 9u) << symbolCode;
  }
}

// The entries of a fixture archive: header and packed data.
struct Entry {
  EntryHeader header;
  std::string packed;
  std::string original;  // decoded from the intact data
};

// `name`: a fixture archive's path below the fixtures directory.
std::vector<Entry> fixtureEntries(const std::string& name) {
  std::vector<Entry> out;
  OpenArchive a(std::string(TOVI_FIXTURES) + "/" + name);
  if (!a.ok) return out;
  forEachEntry(a.session, [&](const EntryHeader& h) {
    Entry e{h, std::string(h.packedSize, '\0'), ""};
    if (fread(e.packed.data(), 1, h.packedSize, a.session.archiveFile) != h.packedSize) return false;
    out.push_back(e);
    return true;
  });
  return out;
}

class DecodeDamageStreams : public ::testing::TestWithParam<const char*> {};

// Every cut of the packed data (the archive going on behind it, or ending
// there) and a spread of single bit flips: decoding ends, and an output that
// differs from the original never passes as sound.
TEST_P(DecodeDamageStreams, CutsAndFlipsNeverPassAsSound) {
  const std::vector<Entry> entries = fixtureEntries(std::string("decode/") + GetParam() + ".lzh");
  ASSERT_FALSE(entries.empty());
  DecodeRunner r;
  for (const Entry& e : entries) {
    const int32_t m = findMethodIndex(e.header.methodId);
    const auto size = static_cast<uint32_t>(e.header.originalSize);
    const Decoded intact = r.run(m, e.packed, size);
    ASSERT_EQ(intact.crc, e.header.crc);
    ASSERT_FALSE(intact.failed);
    auto check = [&](const Decoded& d, const std::string& what) {
      EXPECT_LE(d.output.size(), static_cast<size_t>(size)) << what;
      if (d.output != intact.output) {
        EXPECT_TRUE(d.failed || d.crc != e.header.crc) << what;
      }
    };
    const uint32_t packed = static_cast<uint32_t>(e.packed.size());
    for (uint32_t cut = 0; cut < packed; cut += 1 + cut / 8) {
      const std::string head = e.packed.substr(0, cut);
      // The header promises the whole entry, the file ends at the cut.
      check(r.run(m, head, size, RunOptions().packedBytes(packed)), "file cut at " + std::to_string(cut));
      // A smaller packed size with the rest of the archive behind it.
      check(r.run(m, head, size, RunOptions().followedBy(e.packed.substr(cut) + "\x00more archive")), "budget cut at " + std::to_string(cut));
    }
    for (uint32_t bit = 0; bit < packed * 8; bit += 13) {
      std::string flipped = e.packed;
      flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (0x80 >> (bit % 8)));
      check(r.run(m, flipped, size, RunOptions().followedBy(std::string(64, '\xA5'))), "bit " + std::to_string(bit));
    }
  }
}

// A header that claims far more than the packed data holds: decoding ends as
// damaged soon after the data is used up (work follows the data, not the
// claim), and a claim that only falls short of a match is cut there.
TEST(DecodeDamage, ClaimedSizesBoundTheWork) {
  const char* const archives[] = {"decode/lh4.lzh", "decode/lh5.lzh",         "decode/lh6.lzh",
                                  "decode/lh7.lzh", "decode/lzs.lzh",         "decode/lz5.lzh",
                                  "decode/lh0.lzh", "legacy/sample-lh1.lzh", "legacy/sample-lh2.lzh",
                                  "legacy/sample-lh3.lzh"};
  DecodeRunner r;
  for (const char* archive : archives) {
    const std::vector<Entry> entries = fixtureEntries(archive);
    ASSERT_FALSE(entries.empty()) << archive;
    for (const Entry& e : entries) {
      const int32_t m = findMethodIndex(e.header.methodId);
      const auto size = static_cast<uint32_t>(e.header.originalSize);
      if (size == 0) continue;
      const Decoded intact = r.run(m, e.packed, size, RunOptions().followedBy("trailing bytes of the archive"));
      ASSERT_FALSE(intact.failed) << archive;
      for (const uint32_t claim : {size + 1, size + 100000, 0xFFFFFFFFu}) {
        const std::string what = std::string(archive) + " claiming " + std::to_string(claim);
        if (m == kLh0) {
          // Stored data is judged by its sizes before anything is copied.
          EXPECT_FALSE(entrySizesSound(m, e.packed.size(), claim)) << what;
          continue;
        }
        const Decoded d = r.run(m, e.packed, claim, RunOptions().followedBy(std::string(4096, '\0')));
        // One more symbol may still come from the spare bits of the last
        // packed byte; the CRC then tells.
        if (claim == size + 1) {
          EXPECT_TRUE(d.failed || d.crc != e.header.crc) << what;
        } else {
          EXPECT_TRUE(d.failed) << what;
        }
        EXPECT_LE(d.output.size(), static_cast<size_t>(size) + (1u << 20)) << what;
        EXPECT_EQ(d.output.substr(0, size), intact.output) << what;
      }
      // One byte short of the original: the last symbol is cut, nothing more.
      const Decoded shorter = r.run(m, e.packed, size - 1);
      EXPECT_EQ(shorter.output, intact.output.substr(0, size - 1)) << archive;
      EXPECT_EQ(shorter.crc, crc16(intact.output.substr(0, size - 1))) << archive;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, DecodeDamageStreams, ::testing::Values("lh0", "lh4", "lh5", "lh6", "lh7", "lzs", "lz5"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
}  // namespace tovi::test
