// Helpers for the encoder tests: inputs with known shapes, and decoding of
// our output through our own decoder and through lhasa.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encode/block.h"
#include "encode/encoder.h"
#include "lzh_builder.h"
#include "test_support.h"

namespace tovi::test {

inline std::string asString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Deterministic pseudo-random bytes.
inline std::string randomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// Text-like input with repeats at every distance class of a 64 KiB window.
inline std::string textLike(size_t n, uint32_t seed) {
  static const char* kWords[] = {"the ", "archive ", "header ", "block ", "code ", "window ", "match ",
                                 "length ", "position ", "stored ", "\n", "Tovi ", "SFX ", "decoder "};
  std::string s;
  uint32_t x = seed + 7;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    s += kWords[(x >> 16) % (sizeof kWords / sizeof kWords[0])];
    if ((x >> 8) % 97 == 0) s += std::to_string(x);
  }
  s.resize(n);
  return s;
}

inline encode::Method methodOf(const std::string& id) {
  if (id == "-lh5-") return encode::Method::Lh5;
  if (id == "-lh6-") return encode::Method::Lh6;
  if (id == "-lh7-") return encode::Method::Lh7;
  return encode::Method::Lh0;
}

// Decodes one packed stream of `method` ("-lh5-" ...) with our decoder;
// `failed` also when it did not come to decoding.
inline DecodedEntry decodeWithOurs(const std::string& method, const std::string& packed, uint32_t originalSize) {
  DecodedEntry d = decodeStream(method, packed, originalSize);
  if (!d.decoded) d.failed = true;
  return d;
}

// Whether lhasa is there to check against; its absence fails the test (the
// lhasa half of a check is never left out quietly).
inline bool haveLhasa() {
  if (system("command -v lhasa >/dev/null 2>&1") == 0) return true;
  ADD_FAILURE() << "lhasa is not installed; install the Debian package lhasa (scripts/setup.sh installs it)";
  return false;
}

// Decodes one packed stream with lhasa (`lhasa p`); the CRC in the header
// is the right one, so lhasa's own check passes only on exact output.
inline bool decodeWithLhasa(const std::string& method, const std::string& packed, const std::string& original,
                            std::string& out) {
  TempDir dir;
  RawEntry e;
  e.method = method;
  e.name = "entry";
  e.data = packed;
  e.originalSize = static_cast<int64_t>(original.size());
  e.crc = crc16(original);
  const std::string path = dir.file("stream.lzh");
  writeFile(path, buildArchive({e}));
  const std::string cmd = "lhasa pq '" + path + "' > '" + dir.file("out") + "' 2>/dev/null";
  const int status = system(cmd.c_str());
  out = readFile(dir.file("out"));
  return status == 0;
}

// The bytes a list of symbols stands for (literals and copies).
inline std::string expand(const std::vector<encode::Symbol>& symbols) {
  std::string s;
  for (const encode::Symbol& sym : symbols) {
    if (sym.code < 256) {
      s += static_cast<char>(sym.code);
      continue;
    }
    const size_t length = sym.code - kLengthBias;
    const size_t from = s.size() - sym.dist - 1;
    for (size_t i = 0; i < length; ++i) s += s[from + i];
  }
  return s;
}

// Writes symbols as blocks of at most `perBlock` symbols.
inline std::string encodeSymbols(const std::vector<encode::Symbol>& symbols, int dictionaryBits, size_t perBlock) {
  encode::BitWriter out;
  const PositionLayout layout = positionLayoutFor(dictionaryBits);
  for (size_t at = 0; at < symbols.size(); at += perBlock) {
    const size_t n = std::min(perBlock, symbols.size() - at);
    encode::BlockStats stats;
    for (size_t k = 0; k < n; ++k) stats.add(symbols[at + k]);
    encode::BlockCode(stats, layout).write(out, symbols.data() + at, n);
  }
  out.flush();
  std::vector<uint8_t> bytes;
  out.take(bytes);
  return asString(bytes);
}

}  // namespace tovi::test
