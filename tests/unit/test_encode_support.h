// Helpers for the encoder tests: inputs with known shapes, and decoding of
// our output through our own decoder and through lhasa.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/header.h"
#include "decode/decode.h"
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

struct Decoded {
  std::string bytes;
  uint16_t crc = 0;
  bool failed = true;  // the decoder found the data unsound
};

// Decodes one packed stream of `method` ("-lh5-" ...) with our decoder.
inline Decoded decodeWithOurs(const std::string& method, const std::string& packed, uint32_t originalSize) {
  Decoded d;
  TempDir dir;
  RawEntry e;
  e.method = method;
  e.name = "entry";
  e.data = packed;
  e.originalSize = originalSize;
  e.crc = 0;
  const std::string path = dir.file("stream.lzh");
  writeFile(path, buildArchive({e}));
  OpenArchive a(path);
  if (!a.ok) return d;
  a.session.decoder = createDecodeContext();
  EntryHeader h{};
  if (readEntryHeader(a.session, h)) {
    FILE* sink = tmpfile();
    const int32_t index = findMethodIndex(h.methodId);
    DecodeJob job{a.session.archiveFile, sink, h.originalSize, h.packedSize, dictionaryBitsFor(index), index};
    runDecodeLoop(a.session, job);
    d.crc = entryCrc(a.session);
    d.failed = decodeFailed(a.session);
    fflush(sink);
    rewind(sink);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, sink)) > 0) d.bytes.append(buf, n);
    fclose(sink);
  }
  destroyDecodeContext(a.session.decoder);
  a.session.decoder = nullptr;
  return d;
}

inline bool haveLhasa() { return system("command -v lhasa >/dev/null 2>&1") == 0; }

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
    const size_t length = sym.code - encode::kLengthBias;
    const size_t from = s.size() - sym.dist - 1;
    for (size_t i = 0; i < length; ++i) s += s[from + i];
  }
  return s;
}

// Writes symbols as blocks of at most `perBlock` symbols.
inline std::string encodeSymbols(const std::vector<encode::Symbol>& symbols, int dictionaryBits, size_t perBlock) {
  encode::BitWriter out;
  const encode::PositionLayout layout = encode::positionLayoutFor(dictionaryBits);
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
