// The decoders against the reference encoder: for each method, an archive of
// inputs that stress the decoders (random bytes that make several blocks,
// text, long runs, the empty file, one byte, exactly the dictionary size and
// one more, copies from the far end of the dictionary) is decoded entry by
// entry with one context and compared byte for byte. The archives are made
// once (one encoder start per method) and kept in the build directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "oracle_support.h"
#include "test_support.h"

namespace tovi::test {
namespace {

std::string randomBytes(uint64_t seed, size_t size) {
  Rng r{seed};
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(r.next());
  return out;
}

std::string text(uint64_t seed, size_t size) {
  Rng r{seed};
  std::vector<std::string> words;
  for (int i = 0; i < 1500; ++i) {
    std::string w;
    const uint32_t len = 1 + r.below(10);
    for (uint32_t k = 0; k < len; ++k) w += static_cast<char>('a' + r.below(26));
    words.push_back(w);
  }
  std::string out;
  while (out.size() < size) {
    const uint32_t n = 4 + r.below(12);
    for (uint32_t i = 0; i < n; ++i) out += words[r.below(r.below(3) == 0 ? 1500 : 120)] + ' ';
    out += r.below(4) == 0 ? ".\n" : ", ";
  }
  out.resize(size);
  return out;
}

// Runs of one byte value (up to far beyond the longest match) and of a few
// values, mixed with noise.
std::string runs(uint64_t seed, size_t size) {
  Rng r{seed};
  std::string out;
  while (out.size() < size) {
    const uint32_t k = r.below(3);
    if (k == 0) out.append(1 + r.below(3000), static_cast<char>(r.below(4) == 0 ? 0 : r.next()));
    if (k == 1) {
      const std::string unit = randomBytes(r.next(), 1 + r.below(5));
      for (uint32_t n = r.below(400); n > 0; --n) out += unit;
    }
    if (k == 2) out += randomBytes(r.next(), r.below(50));
  }
  out.resize(size);
  return out;
}

// Copies from the far end of each dictionary size (4,096 to 65,536) and
// from nearby, so that sources and destinations wrap the dictionary.
std::string farCopies(uint64_t seed, size_t size) {
  Rng r{seed};
  std::string out = text(seed + 1, 70000);
  while (out.size() < size) {
    static const uint32_t kFar[] = {2047, 2046, 4095, 4094, 8191, 8190, 32767, 32766, 65535, 65534, 0, 1, 2, 17, 18};
    const uint32_t d = r.below(3) ? kFar[r.below(15)] : r.below(65536);
    copyBack(out, d, 3 + r.below(r.below(4) == 0 ? 260 : 30));
    if (r.below(3) == 0) out += randomBytes(r.next(), 1 + r.below(8));
  }
  out.resize(size);
  return out;
}

std::map<std::string, std::string> makeInputs() {
  std::map<std::string, std::string> in;
  in["random.bin"] = randomBytes(1, 200000);  // more than 65,536 literals
  in["text.txt"] = text(2, 300000);
  in["runs.bin"] = runs(3, 300000);
  in["far.bin"] = farCopies(4, 400000);
  in["empty"] = "";
  in["one"] = "Z";
  for (uint32_t n : {2048u, 4096u, 8192u, 32768u, 65536u}) {
    in["dict" + std::to_string(n)] = text(n, n);
    in["dict" + std::to_string(n) + "+1"] = text(n, n + 1);
  }
  return in;
}

const char* const kMethods[] = {"lh0", "lz4", "lh4", "lh5", "lh6", "lh7", "lzs", "lz5"};

// The directory with one archive per method, made on first use; empty when
// the reference encoder failed.
std::string archiveDir(const std::map<std::string, std::string>& inputs) {
  std::map<std::string, std::string> files;
  std::string names;
  for (const auto& [name, data] : inputs) {
    files["in/" + name] = data;
    names += " " + name;
  }
  std::string script = "cd in && for m in";
  for (const char* m : kMethods) script += std::string(" ") + m;
  script += "; do '" TOVI_ORACLE "' create ../$m.lzh -m $m -l 2" + names + " >/dev/null || exit 1; done";
  return oracleArchives("decode-oracle", files, script);
}

class DecodeOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(DecodeOracle, DecodesEveryInputExactly) {
  const std::map<std::string, std::string> inputs = makeInputs();
  const std::string dir = archiveDir(inputs);
  ASSERT_FALSE(dir.empty()) << oracleError();
  OpenArchive a(dir + "/" + GetParam() + ".lzh");
  ASSERT_TRUE(a.ok);
  const std::vector<DecodedEntry> entries = decodeEntries(a.session);
  for (const DecodedEntry& e : entries) {
    const char* path = e.header.path;
    EXPECT_TRUE(e.decoded) << GetParam() << " " << path;
    EXPECT_EQ(e.result, DecodeResult::Ok) << GetParam() << " " << path;
    const auto it = inputs.find(path);
    ASSERT_NE(it, inputs.end()) << path;
    EXPECT_EQ(e.bytes.size(), it->second.size()) << GetParam() << " " << path;
    EXPECT_TRUE(e.bytes == it->second) << GetParam() << " " << path;
    EXPECT_EQ(e.crc, e.header.crc) << GetParam() << " " << path;
    EXPECT_FALSE(e.failed) << GetParam() << " " << path;
  }
  EXPECT_EQ(entries.size(), inputs.size());
}

INSTANTIATE_TEST_SUITE_P(Methods, DecodeOracle, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
}  // namespace tovi::test
