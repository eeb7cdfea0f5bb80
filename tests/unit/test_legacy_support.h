// Helpers for the tests of the old methods: hand-written bit streams and the
// decoding of whole archives through the engine's public entry point.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/header.h"
#include "decode/decode.h"
#include "lzh_builder.h"
#include "test_support.h"

namespace tovi::test::legacy {

// Packs bits most significant first; spaces in a pattern are ignored.
class Bits {
 public:
  Bits& bits(const std::string& pattern) {
    for (char ch : pattern)
      if (ch == '0' || ch == '1') push(ch == '1');
    return *this;
  }
  Bits& value(uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) push(((v >> i) & 1u) != 0);
    return *this;
  }
  // The packed bytes, the last one padded with zero bits.
  std::string bytes() const {
    std::string out((count_ + 7) / 8, '\0');
    for (size_t i = 0; i < count_; ++i)
      if (bits_[i]) out[i / 8] = static_cast<char>(out[i / 8] | (0x80 >> (i % 8)));
    return out;
  }

 private:
  void push(bool b) {
    bits_.push_back(b);
    ++count_;
  }
  std::vector<bool> bits_;
  size_t count_ = 0;
};

struct DecodedEntry {
  std::string path;
  std::string method;
  std::string bytes;        // what the decoder wrote
  uint32_t originalSize = 0;
  uint16_t headerCrc = 0;
  uint16_t crc = 0;         // CRC of what was written
  bool failed = false;      // the decoder found the data damaged (or cut off)
};

// Decodes every entry of an archive in order, with one decoder context for
// the whole run (as the extraction does). Directories are left out.
inline std::vector<DecodedEntry> decodeArchive(const std::string& archive) {
  std::vector<DecodedEntry> out;
  OpenArchive a(archive);
  if (!a.ok) return out;
  a.session.decoder = createDecodeContext();
  EntryHeader h{};
  while (readEntryHeader(a.session, h)) {
    const long data = ftell(a.session.archiveFile);
    const int32_t method = findMethodIndex(h.methodId);
    if (method != kLhd && method < kMethodCount) {
      DecodedEntry e;
      e.path = h.path;
      e.method = h.methodId;
      e.originalSize = h.originalSize;
      e.headerCrc = h.crc;
      FILE* sink = tmpfile();
      if (method == kLh0 || method == kLz4) {
        copyStored(a.session, sink, h.originalSize, true);
      } else {
        DecodeJob job{a.session.archiveFile, sink, h.originalSize, h.packedSize, dictionaryBitsFor(method), method};
        runDecodeLoop(a.session, job);
      }
      e.crc = entryCrc(a.session);
      e.failed = decodeFailed(a.session);
      fflush(sink);
      rewind(sink);
      char buf[65536];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, sink)) > 0) e.bytes.append(buf, n);
      fclose(sink);
      out.push_back(std::move(e));
    }
    fseek(a.session.archiveFile, data + static_cast<long>(h.packedSize), SEEK_SET);
  }
  destroyDecodeContext(a.session.decoder);
  a.session.decoder = nullptr;
  return out;
}

// One hand-made entry per stream, decoded in order in one run.
struct Stream {
  std::string method;
  std::string packed;
  uint32_t originalSize;
};
inline std::vector<DecodedEntry> decodeStreams(const std::vector<Stream>& streams) {
  TempDir dir;
  std::vector<RawEntry> entries;
  for (size_t i = 0; i < streams.size(); ++i) {
    RawEntry e;
    e.method = streams[i].method;
    e.name = "entry" + std::to_string(i);
    e.data = streams[i].packed;
    e.originalSize = streams[i].originalSize;
    e.crc = 0;
    entries.push_back(e);
  }
  const std::string path = dir.file("streams.lzh");
  writeFile(path, buildArchive(entries));
  return decodeArchive(path);
}
inline DecodedEntry decodeStream(const std::string& method, const std::string& packed, uint32_t originalSize) {
  auto all = decodeStreams({{method, packed, originalSize}});
  return all.empty() ? DecodedEntry{} : all[0];
}

}  // namespace tovi::test::legacy
