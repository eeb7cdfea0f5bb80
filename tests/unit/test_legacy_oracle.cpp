// -lh1-, -lh2- and -lh3- against the reference encoder: several megabytes per
// archive (many symbol-tree rebuilds, position-tree rebuilds, the -lh2-
// position tree at its full 128 codes, long matches through the escape
// symbol, distances up to the dictionary's end), and a corpus of many small
// entries whose first matches come before the position tree grows. The
// archives are made once and kept in the build directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "oracle_support.h"
#include "test_support.h"

namespace tovi {
namespace {

using test::copyBack;
using test::Rng;

// Words and lines with many short repeats: tens of thousands of matches.
std::string makeText(uint64_t seed, size_t size) {
  Rng r{seed};
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) {
    std::string w;
    const uint32_t len = 1 + r.below(9);
    for (uint32_t k = 0; k < len; ++k) w += static_cast<char>('a' + r.below(26));
    words.push_back(w);
  }
  std::string out;
  while (out.size() < size) {
    const uint32_t k = r.below(100);
    if (k < 70) {
      const uint32_t n = 3 + r.below(12);
      for (uint32_t i = 0; i < n; ++i) out += words[r.below(r.below(4) == 0 ? 2000 : 150)] + ' ';
      out += r.below(5) == 0 ? ".\n" : ", ";
    } else if (k < 90) {
      copyBack(out, r.below(r.below(2) ? 8191 : 300), 3 + r.below(r.below(3) == 0 ? 300 : 30));
    } else {
      out += "Line " + std::to_string(r.below(100000)) + ": ";
    }
  }
  out.resize(size);
  return out;
}

// Binary noise, far copies near the end of the dictionaries, long runs.
std::string makeMixed(uint64_t seed, size_t size) {
  Rng r{seed};
  std::string out;
  while (out.size() < size) {
    const uint32_t k = r.below(100);
    if (k < 30) {
      const uint32_t n = 1 + r.below(64);
      for (uint32_t i = 0; i < n; ++i) out += static_cast<char>(r.below(256));
    } else if (k < 70) {
      static const uint32_t kFar[] = {4095, 4094, 4000, 8191, 8190, 8128, 8127, 64, 63, 0, 1, 2};
      const uint32_t d = r.below(2) ? kFar[r.below(12)] : r.below(8192);
      copyBack(out, d, 3 + r.below(r.below(4) == 0 ? 600 : 40));
    } else if (k < 80) {
      out.append(1 + r.below(2000), static_cast<char>(r.below(256)));
    } else {
      const uint32_t n = 1 + r.below(200);
      for (uint32_t i = 0; i < n; ++i) out += static_cast<char>(r.below(4) ? 'a' + r.below(3) : r.below(256));
    }
  }
  out.resize(size);
  return out;
}

// A steep byte distribution: rare bytes get the longest codes the trees and
// the block codes allow.
std::string makeSkewed(uint64_t seed, size_t size) {
  Rng r{seed};
  std::string out;
  while (out.size() < size) {
    uint32_t b = 0;
    while (b < 255 && r.below(100) < 45) ++b;
    out += static_cast<char>(b);
  }
  return out;
}

struct Sample {
  std::string name;
  std::string bytes;
};

std::vector<Sample> bigSamples() {
  return {
      {"text.txt", makeText(11, 3u << 20)},
      {"mixed.bin", makeMixed(12, 1u << 20)},
      {"skewed.bin", makeSkewed(13, 300000)},
      {"one.bin", "Q"},
      {"empty.dat", ""},
      {"edge65.txt", makeText(14, 65)},
  };
}

// Many entries of every small size class, each a fresh start of the trees.
std::vector<Sample> smallSamples() {
  std::vector<Sample> out;
  Rng r{99};
  static const uint32_t kSizes[] = {1, 2, 3, 40, 63, 64, 65, 66, 129, 300, 1000, 8200, 20000};
  for (int i = 0; i < 120; ++i) {
    const uint32_t size = kSizes[i % 13] + (i >= 13 ? r.below(64) : 0);
    std::string bytes;
    switch (i % 4) {
      case 0: bytes = makeText(1000 + i, size); break;
      case 1: bytes = makeMixed(2000 + i, size); break;
      case 2: bytes = makeSkewed(3000 + i, size); break;
      default: bytes = std::string(size, static_cast<char>(r.below(256))); break;
    }
    char name[32];
    snprintf(name, sizeof name, "s%03d.bin", i);
    out.push_back({name, bytes});
  }
  return out;
}

// Writes the samples and makes every archive in one batch, unless a previous
// run left them complete. The directory of the archives, "" when the
// reference encoder failed.
std::string prepareArchives() {
  std::map<std::string, std::string> files;
  for (const Sample& s : bigSamples()) files["big/" + s.name] = s.bytes;
  for (const Sample& s : smallSamples()) files["small/" + s.name] = s.bytes;
  std::string script = "true";
  for (const char* m : {"lh1", "lh2", "lh3"}) {
    for (const char* l : {"0", "2"}) {
      script += std::string(" && '") + TOVI_ORACLE + "' create " + m + "-l" + l + ".lzh -m " + m + " -l " + l +
                " -C big text.txt mixed.bin skewed.bin one.bin empty.dat edge65.txt >/dev/null";
    }
    script += std::string(" && '") + TOVI_ORACLE + "' create " + m + "-small.lzh -m " + m + " -l 1 -C small . >/dev/null";
  }
  return test::oracleArchives("legacy-oracle", files, script);
}

class LegacyOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { dir_ = prepareArchives(); }
  void SetUp() override {
    ASSERT_FALSE(dir_.empty()) << test::oracleError();
  }
  static std::string dir_;
};
std::string LegacyOracle::dir_;

void expectArchiveMatches(const std::string& archive, const std::vector<Sample>& samples, const char* method) {
  std::map<std::string, const Sample*> byName;
  for (const Sample& s : samples) byName[s.name] = &s;
  std::vector<test::DecodedEntry> entries;  // directories left out
  for (test::DecodedEntry& e : test::decodeArchive(archive)) {
    if (e.decoded) entries.push_back(std::move(e));
  }
  ASSERT_EQ(entries.size(), samples.size()) << archive;
  for (const auto& e : entries) {
    const std::string path = e.header.path;
    const std::string name = path.substr(path.rfind('/') + 1);
    ASSERT_TRUE(byName.count(name)) << archive << ": " << path;
    const std::string& want = byName[name]->bytes;
    EXPECT_EQ(std::string(e.header.methodId), method) << archive << ": " << path;
    EXPECT_EQ(e.crc, e.header.crc) << archive << ": " << path;
    ASSERT_EQ(e.bytes.size(), want.size()) << archive << ": " << path;
    if (e.bytes != want) {
      size_t i = 0;
      while (e.bytes[i] == want[i]) ++i;
      ADD_FAILURE() << archive << ": " << path << " differs first at byte " << i;
    }
  }
}

// The committed sample (tests/fixtures/legacy, made by make-fixtures.sh):
// matches inside the first 64 bytes, the full position tree, long runs.
TEST(LegacyFixtures, SampleDecodesInEveryMethod) {
  const std::string dir = std::string(TOVI_FIXTURES) + "/legacy/";
  const std::vector<Sample> sample = {{"sample.bin", test::readFile(dir + "sample.bin")}};
  ASSERT_EQ(sample[0].bytes.size(), 56000u);
  for (const char* m : {"lh1", "lh2", "lh3"}) {
    expectArchiveMatches(dir + "sample-" + m + ".lzh", sample, (std::string("-") + m + "-").c_str());
  }
}

TEST_F(LegacyOracle, MultiMegabyteEntriesDecodeByteForByte) {
  const auto samples = bigSamples();
  for (const char* m : {"lh1", "lh2", "lh3"}) {
    const std::string method = std::string("-") + m + "-";
    for (const char* l : {"0", "2"}) {
      expectArchiveMatches(dir_ + "/" + m + "-l" + l + ".lzh", samples, method.c_str());
    }
  }
}

TEST_F(LegacyOracle, ManySmallEntriesDecodeByteForByte) {
  const auto samples = smallSamples();
  for (const char* m : {"lh1", "lh2", "lh3"}) {
    expectArchiveMatches(dir_ + "/" + m + "-small.lzh", samples, (std::string("-") + m + "-").c_str());
  }
}

}  // namespace
}  // namespace tovi
