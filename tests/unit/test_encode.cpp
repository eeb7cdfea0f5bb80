// The encoder: code lengths, the block format, and whole streams decoded
// by our decoder and by lhasa.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encode/block.h"
#include "encode/encoder.h"
#include "encode/huffman.h"
#include "test_encode_support.h"

namespace tovi::test {
namespace {

using encode::Symbol;

// Kraft sum of the lengths in units of 2^-16.
uint64_t kraft(const std::vector<uint8_t>& lengths) {
  // Each used length l adds 2^(16-l), and a length of 0 marks an unused symbol and adds nothing,
  // so a complete prefix code sums to exactly 65536. For example, the lengths {1, 2, 2} give 32768
  // + 16384 + 16384 = 65536.
  uint64_t sum = 0;
  for (uint8_t l : lengths) {
    if (l) sum += uint64_t{1} << (16 - l);
  }
  return sum;
}

TEST(EncodeHuffman, LengthsAreCompleteAndLimited) {
  struct Case {
    const char* name;
    std::vector<uint32_t> freqs;
    int limit;
  };
  // Thirty Fibonacci weights (1, 1, 2, 3, 5, …) make an unlimited Huffman tree a chain 29 deep, so
  // a limit of 16 forces the lengths to be cut down.
  std::vector<uint32_t> fib(30);
  fib[0] = fib[1] = 1;
  for (size_t i = 2; i < fib.size(); ++i) fib[i] = fib[i - 1] + fib[i - 2];
  // The first 28 Fibonacci weights sit at every 18th slot (0, 18, …, 486) of 510, with zeros
  // between, so unused symbols are mixed among the used ones in a full-width alphabet.
  std::vector<uint32_t> fibWithGaps(510, 0);
  for (size_t i = 0; i < 28; ++i) fibWithGaps[i * 18] = fib[i];
  std::vector<uint32_t> flat(510, 7);
  // Symbol 300 outweighs the other 509 symbols of weight 1; the total of 4,000,000,509 still fits
  // below 2^32.
  std::vector<uint32_t> oneHeavy(510, 1);
  oneHeavy[300] = 4000000000u;
  const Case cases[] = {
      {"fibonacci (plain Huffman would need 29 bits)", fib, 16},
      {"fibonacci spread over 510 symbols", fibWithGaps, 16},
      {"fibonacci under a short limit", std::vector<uint32_t>(fib.begin(), fib.begin() + 19), 7},
      {"flat", flat, 16},
      {"one symbol outweighs all others", oneHeavy, 16},
      {"two symbols", {0, 5, 0, 9}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> lengths(c.freqs.size());
    // The return value is compared with the number of nonzero frequencies, so it must count only
    // the used symbols.
    const int used = encode::buildCodeLengths(c.freqs.data(), static_cast<int>(c.freqs.size()), c.limit, lengths.data());
    int expectUsed = 0;
    for (size_t s = 0; s < c.freqs.size(); ++s) {
      expectUsed += c.freqs[s] != 0;
      // A length is 0 exactly when the frequency is 0, so no used symbol is left without a code.
      EXPECT_EQ(lengths[s] == 0, c.freqs[s] == 0) << "symbol " << s;
      EXPECT_LE(lengths[s], c.limit) << "symbol " << s;
    }
    EXPECT_EQ(used, expectUsed);
    // Even the two-symbol case must be complete: two lengths of 1 give 32768 + 32768.
    EXPECT_EQ(kraft(lengths), uint64_t{1} << 16);  // a complete code
    // More frequent symbols never get longer codes.
    for (size_t a = 0; a < c.freqs.size(); ++a) {
      for (size_t b = 0; b < c.freqs.size(); ++b) {
        // Only a strictly greater frequency is checked, so symbols with equal counts may get
        // lengths in either order.
        if (c.freqs[a] && c.freqs[b] && c.freqs[a] > c.freqs[b]) {
          ASSERT_LE(lengths[a], lengths[b]);
        }
      }
    }
  }
}

TEST(EncodeHuffman, CanonicalCodesFollowLengthThenSymbolOrder) {
  // Codes are handed out by length, then by symbol index, counting up. Length 2 gives symbols 2
  // and 5 the codes 00 and 01. The next code is (01+1)<<1 = 100, so length 3 gives symbols 0, 3
  // and 4 the codes 100, 101 and 110. Then (110+1)<<1 = 1110, so length 4 gives symbols 7 and 8
  // the codes 1110 and 1111. Unused symbols stay 0.
  const std::vector<uint8_t> lengths = {3, 0, 2, 3, 3, 2, 0, 4, 4};
  std::vector<uint16_t> codes(lengths.size());
  encode::buildCanonicalCodes(lengths.data(), static_cast<int>(lengths.size()), codes.data());
  const std::vector<uint16_t> expected = {0b100, 0, 0b00, 0b101, 0b110, 0b01, 0, 0b1110, 0b1111};
  EXPECT_EQ(codes, expected);
}

// Symbol lists written as blocks and read back by both decoders.
TEST(EncodeBlock, SymbolListsDecodeExactly) {
  // dictionaryBits picks the method (13 → -lh5-, 15 → -lh6-, 16 → -lh7-, as set below), and
  // perBlock caps the number of symbols in each written block.
  struct Case {
    std::string name;
    std::vector<Symbol> symbols;
    int dictionaryBits;
    size_t perBlock;
    int expectLongestCode;  // 0: not checked
  };
  std::vector<Case> cases;
  {
    // Literal counts along the Fibonacci numbers: an unlimited code would
    // reach 24 bits.
    Case c{"fibonacci literal counts", {}, 13, 65535, 16};
    // Letter 'A'+s is repeated a times, where a walks 1, 1, 2, 3, 5, …, over the 25 letters 'A' to
    // 'Y'.
    uint32_t a = 1, b = 1;
    for (int s = 0; s < 25; ++s) {
      for (uint32_t k = 0; k < a; ++k) c.symbols.push_back(encode::literal(static_cast<uint8_t>('A' + s)));
      const uint32_t next = a + b;
      a = b;
      b = next;
    }
    // The rotation changes only the order of the symbols, not their counts, so the code lengths
    // stay the same.
    std::rotate(c.symbols.begin(), c.symbols.begin() + static_cast<std::ptrdiff_t>(c.symbols.size() / 3), c.symbols.end());
    cases.push_back(c);
  }
  {
    Case c{"one literal, many times (one-symbol escape)", {}, 13, 65535, 0};
    // Only one literal ever occurs, so the block's code has just one used symbol.
    c.symbols.assign(1000, encode::literal('Q'));
    cases.push_back(c);
  }
  {
    Case c{"one symbol and one position code in a block", {encode::literal('z')}, 16, 65535, 0};
    // With the distance field 0, each copy starts one byte back, so it repeats the 'z' 256 times
    // with the source and the target overlapping; all 500 matches share one position code.
    c.symbols.insert(c.symbols.end(), 500, encode::match(256, 0));
    cases.push_back(c);
  }
  {
    Case c{"one literal then matches sharing one position code", {encode::literal('x'), encode::literal('y')}, 15, 65535, 0};
    // Lengths run over 3…202, and distance field 1 copies from two bytes back, repeating "xy".
    for (int k = 0; k < 300; ++k) c.symbols.push_back(encode::match(3 + k % 200, 1));
    cases.push_back(c);
  }
  for (int bits : {13, 15, 16}) {
    // Every position class up to the farthest distance the window allows,
    // with every match length.
    Case c{"every distance class, window 2^" + std::to_string(bits), {}, bits, 65535, 0};
    // 2^bits random literals fill the window first, so that every later copy, up to the farthest
    // one, has real bytes to read.
    const std::string prefix = randomBytes(size_t{1} << bits, static_cast<uint32_t>(bits));
    for (char ch : prefix) c.symbols.push_back(encode::literal(static_cast<uint8_t>(ch)));
    // expand reads from size − dist − 1, so a dist of 2^bits − 2 reaches back 2^bits − 1 bytes.
    const uint32_t farthest = (uint32_t{1} << bits) - 2;
    int length = 3;
    // The distances sit on both sides of the power-of-two edges (3/4, 7/8, 4095/4096), and each
    // one is also tried at d/3+1.
    for (uint32_t d : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 100u, 1000u, 4095u, 4096u, farthest / 2, farthest}) {
      for (uint32_t dd : {d, d / 3 + 1}) {
        c.symbols.push_back(encode::match(length, std::min(dd, farthest)));
        // The length steps 3 → 40 → 77 → … → 225; then 262 is capped to 256, and 256 % 256 + 37
        // restarts the cycle at 37.
        length = length % 256 + 37;
        if (length > 256) length = 256;
      }
    }
    // Every length from 3 to 256 appears, with distances spread by len·97 mod farthest.
    for (int len = 3; len <= 256; ++len) c.symbols.push_back(encode::match(len, static_cast<uint32_t>(len) * 97 % farthest));
    cases.push_back(c);
  }
  {
    // Every literal and every length: a 510-symbol code.
    Case c{"all 510 symbols", {}, 13, 65535, 0};
    // 256 literals plus the 254 lengths from 3 to 256 make 510 symbols, all in one code.
    for (int b = 0; b < 256; ++b) c.symbols.push_back(encode::literal(static_cast<uint8_t>(b)));
    for (int len = 3; len <= 256; ++len) c.symbols.push_back(encode::match(len, static_cast<uint32_t>(len)));
    cases.push_back(c);
  }
  {
    // Full blocks of 65,535 symbols followed by a short one.
    Case c{"blocks of 65,535 symbols", {}, 13, 65535, 0};
    // 131,087 literals with perBlock 65535 give two full blocks and a last block of 17.
    const std::string bytes = randomBytes(65535 * 2 + 17, 99);
    for (char ch : bytes) c.symbols.push_back(encode::literal(static_cast<uint8_t>(ch)));
    cases.push_back(c);
  }
  const bool lhasa = haveLhasa();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = expand(c.symbols);
    const std::string packed = encodeSymbols(c.symbols, c.dictionaryBits, c.perBlock);
    const std::string method = c.dictionaryBits == 13 ? "-lh5-" : c.dictionaryBits == 15 ? "-lh6-" : "-lh7-";
    // The check builds one code from the counts of the whole list, not from the per-block codes
    // that encodeSymbols writes.
    if (c.expectLongestCode) {
      encode::BlockStats stats;
      for (const Symbol& s : c.symbols) stats.add(s);
      encode::BlockCode code(stats, positionLayoutFor(c.dictionaryBits));
      EXPECT_EQ(*std::max_element(code.symbolLengths(), code.symbolLengths() + kSymbolCount),
                c.expectLongestCode);
    }
    // The decoder is given the expanded size, which tells it where the output ends.
    const DecodedEntry ours = decodeWithOurs(method, packed, static_cast<uint32_t>(original.size()));
    EXPECT_FALSE(ours.failed);
    EXPECT_TRUE(ours.bytes == original) << "our decoder differs";
    if (lhasa) {
      std::string theirs;
      EXPECT_TRUE(decodeWithLhasa(method, packed, original, theirs));
      EXPECT_TRUE(theirs == original) << "lhasa differs";
    }
  }
}

// Whole inputs through the compressor, for every method, with both parses.
TEST(EncodeStream, InputsRoundTripThroughBothDecoders) {
  struct Input {
    const char* name;
    std::string data;
  };
  const std::string random64k = randomBytes(65536, 5);
  const std::vector<Input> inputs = {
      {"empty", ""},
      {"one byte", "x"},
      {"two equal bytes (one symbol)", "xx"},
      {"three bytes", "abc"},
      {"one repeated byte", std::string(300000, 'r')},
      {"incompressible", randomBytes(200000, 1)},
      {"text", textLike(300000, 2)},
      {"text then noise then the text again", textLike(40000, 3) + randomBytes(70000, 4) + textLike(40000, 3)},
      {"repeat at a window's distance", random64k.substr(0, 8191) + random64k.substr(0, 8191) +
                                            random64k.substr(0, 32767) + random64k.substr(0, 32767) + random64k +
                                            random64k},
      {"short period", std::string(1000, 'a') + "ab" + std::string(5000, 'b') + "abcabcabcabcabcab"},
  };
  // These are small settings, so that chunk and segment borders fall many times inside each input.
  encode::Tuning fast;
  fast.depth = 4;
  fast.niceLength = 8;
  fast.passes = 1;
  fast.chunkSize = 4096;
  // Segments of 64 KiB on three threads: the inputs above cross several.
  fast.segmentSize = 65536;
  fast.threads = 3;
  // The lazy parse over the hash chain, with the same small chunks and segments.
  encode::Tuning lazy = fast;
  lazy.lazy = true;
  const struct {
    const char* name;
    encode::Tuning tuning;
  } tunings[] = {{"default", encode::Tuning{}}, {"fast", fast}, {"lazy", lazy}, {"lazy, level 2", encode::tuningForLevel(2)}};
  const bool lhasa = haveLhasa();
  for (encode::Method method : {encode::Method::Lh5, encode::Method::Lh6, encode::Method::Lh7}) {
    for (const auto& [tuningName, tuning] : tunings) {
      for (const Input& in : inputs) {
        SCOPED_TRACE(std::string(encode::methodId(method)) + " " + in.name + " (" + tuningName + ")");
        const std::string packed = asString(encode::compressBuffer(
            method, reinterpret_cast<const uint8_t*>(in.data.data()), in.data.size(), tuning));
        // Empty input must produce no packed bytes at all.
        if (in.data.empty()) {
          EXPECT_TRUE(packed.empty());
        }
        const DecodedEntry ours = decodeWithOurs(encode::methodId(method), packed, static_cast<uint32_t>(in.data.size()));
        EXPECT_FALSE(ours.failed);
        // The CRC-16 our decoder reports over its output must match that of the input.
        EXPECT_EQ(ours.crc, crc16(in.data));
        // ASSERT stops at the first mismatch, so one broken stream does not flood the log with
        // failures.
        ASSERT_TRUE(ours.bytes == in.data) << "our decoder differs";
        // Empty streams are not handed to lhasa.
        if (lhasa && !in.data.empty()) {
          std::string theirs;
          EXPECT_TRUE(decodeWithLhasa(encode::methodId(method), packed, in.data, theirs));
          EXPECT_TRUE(theirs == in.data) << "lhasa differs";
        }
      }
    }
  }
}

TEST(EncodeStream, SameInputGivesSameBytes) {
  const std::string data = textLike(200000, 11) + randomBytes(30000, 12);
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  for (encode::Method method : {encode::Method::Lh5, encode::Method::Lh7}) {
    // Two runs with the default tuning must give byte-identical output.
    EXPECT_EQ(encode::compressBuffer(method, p, data.size()), encode::compressBuffer(method, p, data.size()));
  }
}

// Segments are packed on any number of threads into the bytes of one
// thread, at every level (lazy and optimal parses), and read back by both
// decoders; the window reaches back across segment borders.
TEST(EncodeStream, ThreadsGiveTheSingleThreadedBytes) {
  // The second copy of the text starts 64,000 bytes after the first and
  // crosses the border of the 70,000-byte segments.
  const std::string text = textLike(60000, 31);
  // The layout is: text at 0, noise at 60000, the text again at 64000–124000, then 100000 more.
  // The 70,000-byte segment border falls inside the second copy, while a 2^20 segment covers all
  // 224,000 bytes.
  const std::string data = text + randomBytes(4000, 32) + text + textLike(100000, 33);
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  const bool lhasa = haveLhasa();
  for (int level = 1; level <= 9; ++level) {
    // whole is the size from the single-segment run, which is taken first at each level.
    size_t whole = 0;
    for (uint32_t segment : {uint32_t{1} << 20, uint32_t{70000}}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", segment " + std::to_string(segment));
      encode::Tuning tuning = encode::tuningForLevel(level);
      tuning.segmentSize = segment;
      tuning.threads = 1;
      const std::vector<uint8_t> one = encode::compressBuffer(encode::Method::Lh7, p, data.size(), tuning);
      const DecodedEntry decoded = decodeWithOurs("-lh7-", asString(one), static_cast<uint32_t>(data.size()));
      EXPECT_FALSE(decoded.failed);
      ASSERT_TRUE(decoded.bytes == data);
      if (lhasa) {
        std::string theirs;
        EXPECT_TRUE(decodeWithLhasa("-lh7-", asString(one), data, theirs));
        EXPECT_TRUE(theirs == data) << "lhasa differs";
      }
      // A segment finds the copy through the window before it: cutting
      // costs little.
      if (whole == 0) whole = one.size();
      // The segmented output may be at most 5% larger: for whole = 100000 it must stay below
      // 105000.
      EXPECT_LT(one.size(), whole + whole / 20);
      for (int threads : {2, 3, 5}) {
        tuning.threads = threads;
        // Each thread count must reproduce the one-thread bytes exactly.
        EXPECT_EQ(encode::compressBuffer(encode::Method::Lh7, p, data.size(), tuning), one) << threads << " threads";
      }
    }
  }
}

TEST(EncodeStream, ReportsSizesCrcAndStopsWhenOutputRefuses) {
  const std::string data = textLike(700000, 21);
  size_t offset = 0;
  auto reader = [&](uint8_t* buffer, size_t want) {
    // Short reads, as from a pipe.
    const size_t n = std::min({want, data.size() - offset, size_t{1000}});
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(offset), data.begin() + static_cast<std::ptrdiff_t>(offset + n), buffer);
    offset += n;
    return n;
  };
  std::string packed;
  std::vector<uint64_t> progress;
  encode::CompressResult r = encode::compress(
      encode::Method::Lh6, reader,
      [&](const uint8_t* bytes, size_t n) {
        packed.append(reinterpret_cast<const char*>(bytes), n);
        return true;
      },
      [&](uint64_t consumed) { progress.push_back(consumed); });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.inputSize, data.size());
  EXPECT_EQ(r.outputSize, packed.size());
  EXPECT_EQ(r.crc, crc16(data));
  ASSERT_FALSE(progress.empty());
  // The counts must never go down, and the last one must equal the whole input.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), data.size());
  EXPECT_TRUE(decodeWithOurs("-lh6-", packed, static_cast<uint32_t>(data.size())).bytes == data);

  // offset is reset so that the same reader serves the second run from the start.
  offset = 0;
  // A writer that returns false must make compress report failure.
  r = encode::compress(encode::Method::Lh6, reader, [](const uint8_t*, size_t) { return false; });
  EXPECT_FALSE(r.ok);
}

}  // namespace
}  // namespace tovi::test
