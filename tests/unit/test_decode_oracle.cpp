// The decoders against the reference encoder: for each method, an archive of
// inputs that stress the decoders (random bytes that make several blocks,
// text, long runs, the empty file, one byte, exactly the dictionary size and
// one more, copies from the far end of the dictionary) is decoded entry by
// entry with one context and compared byte for byte. The archives are made
// once (one encoder start per method) and kept in the build directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive/header.h"
#include "test_decode_support.h"
#include "test_support.h"

namespace tovi::test {
namespace {

// xorshift64*: the same bytes on every machine.
struct Rng {
  uint64_t s;
  uint32_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return static_cast<uint32_t>((s * 0x2545F4914F6CDD1DULL) >> 32);
  }
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

void copyBack(std::string& out, uint32_t distance, uint32_t length) {
  if (out.empty()) return;
  if (distance >= out.size()) distance = static_cast<uint32_t>(out.size() - 1);
  const size_t from = out.size() - distance - 1;
  for (uint32_t i = 0; i < length; ++i) out += out[from + i];
}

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

uint64_t fnv1a(const std::map<std::string, std::string>& inputs) {
  uint64_t h = 1469598103934665603ULL;
  auto mix = [&](const std::string& s) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    h = (h ^ 0xFF) * 1099511628211ULL;
  };
  for (const auto& [name, data] : inputs) {
    mix(name);
    mix(data);
  }
  return h;
}

const char* const kMethods[] = {"lh0", "lz4", "lh4", "lh5", "lh6", "lh7", "lzs", "lz5"};

// The directory with one archive per method, made on first use; empty when
// the reference encoder cannot run.
const std::string& archiveDir(const std::map<std::string, std::string>& inputs) {
  static std::string dir;
  static bool tried = false;
  if (tried) return dir;
  tried = true;
  // TOVI_TEST_CACHE, else the directory of the test program (the build).
  std::string baseDir;
  if (const char* env = getenv("TOVI_TEST_CACHE")) {
    baseDir = env;
  } else {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    baseDir = n > 0 ? std::string(self, static_cast<size_t>(n)) : "./x";
    baseDir.erase(baseDir.rfind('/'));
  }
  const char* base = baseDir.c_str();
  char key[32];
  snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(fnv1a(inputs)));
  const std::string cache = std::string(base ? base : ".") + "/decode-oracle-" + key;
  if (access((cache + "/done").c_str(), F_OK) == 0) {
    dir = cache;
    return dir;
  }
  // Built aside and renamed, so that tests running side by side never see
  // half an archive.
  std::string tmpl = std::string(base ? base : ".") + "/decode-oracle-tmp-XXXXXX";
  if (!mkdtemp(tmpl.data())) return dir;
  const std::string work = tmpl;
  mkdir((work + "/in").c_str(), 0755);
  std::string names;
  for (const auto& [name, data] : inputs) {
    writeFile(work + "/in/" + name, data);
    names += " " + name;
  }
  std::string cmd = "cd '" + work + "/in' && for m in";
  for (const char* m : kMethods) cmd += std::string(" ") + m;
  cmd += "; do '" TOVI_ORACLE "' create ../$m.lzh -m $m -l 2" + names + " >/dev/null 2>&1 || exit 1; done";
  if (system(cmd.c_str()) != 0) {
    system(("rm -rf '" + work + "'").c_str());
    return dir;
  }
  writeFile(work + "/done", "");
  if (rename(work.c_str(), cache.c_str()) != 0) system(("rm -rf '" + work + "'").c_str());
  if (access((cache + "/done").c_str(), F_OK) == 0) dir = cache;
  return dir;
}

class DecodeOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(DecodeOracle, DecodesEveryInputExactly) {
  const std::map<std::string, std::string> inputs = makeInputs();
  const std::string& dir = archiveDir(inputs);
  if (dir.empty()) GTEST_SKIP() << "the reference encoder does not run here";
  OpenArchive a(dir + "/" + GetParam() + ".lzh");
  ASSERT_TRUE(a.ok);
  SfxSession& s = a.session;
  s.decoder = createDecodeContext();
  EntryHeader h;
  size_t seen = 0;
  while (readEntryHeader(s, h)) {
    const long start = ftell(s.archiveFile);
    const int32_t m = findMethodIndex(h.methodId);
    FILE* out = tmpfile();
    if (m == kLh0 || m == kLz4) {
      copyStored(s, out, h.originalSize, true);
    } else {
      const DecodeJob job{s.archiveFile, out, h.originalSize, h.packedSize, dictionaryBitsFor(m), m};
      EXPECT_EQ(runDecodeLoop(s, job), 0);
    }
    rewind(out);
    std::string got;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, out)) > 0) got.append(buf, n);
    fclose(out);
    const auto it = inputs.find(h.path);
    ASSERT_NE(it, inputs.end()) << h.path;
    EXPECT_EQ(got.size(), it->second.size()) << GetParam() << " " << h.path;
    EXPECT_TRUE(got == it->second) << GetParam() << " " << h.path;
    EXPECT_EQ(entryCrc(s), h.crc) << GetParam() << " " << h.path;
    EXPECT_FALSE(decodeFailed(s)) << GetParam() << " " << h.path;
    ++seen;
    fseek(s.archiveFile, start + static_cast<long>(h.packedSize), SEEK_SET);
  }
  EXPECT_EQ(seen, inputs.size());
  destroyDecodeContext(s.decoder);
  s.decoder = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Methods, DecodeOracle, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
}  // namespace tovi::test
