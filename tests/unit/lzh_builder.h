// Hand-made LZH archives for tests: every header level, extended headers,
// names as raw bytes, and the damaged shapes that no archiver writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tovi::test {

inline uint16_t crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

struct RawEntry {
  std::string method = "-lh0-";
  int level = 2;
  std::string name;  // base-header name (levels 0, 1) or file-name extended header (1-3)
  std::string dir;   // directory extended header (levels 1-3); empty: none
  std::string data;  // packed data
  int64_t originalSize = -1;  // -1: data.size()
  int crc = -1;               // -1: CRC-16 of data; -2: no CRC field (levels 0, 1)
  uint8_t osId = 'M';
  bool hasOsId = true;        // levels 0, 1
  uint32_t stamp = 0x5A8C6000;  // DOS stamp (levels 0, 1) or Unix time (levels 2, 3)
  uint8_t attribute = 0x20;
  bool nameInExtended = false;  // level 1: put the name in an extended header instead
  std::vector<std::pair<uint8_t, std::string>> extras;  // further extended headers (type, data)
  int64_t packedSizeOverride = -1;
};

inline void putU16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void putU32(std::string& s, uint32_t v) {
  putU16(s, v & 0xFFFF);
  putU16(s, v >> 16);
}

// One entry: header followed by its packed data.
inline std::string buildEntry(const RawEntry& e) {
  const uint32_t original = e.originalSize < 0 ? static_cast<uint32_t>(e.data.size()) : static_cast<uint32_t>(e.originalSize);
  const uint16_t crc = e.crc < 0 ? crc16(e.data) : static_cast<uint16_t>(e.crc);
  std::vector<std::pair<uint8_t, std::string>> ext;
  if (e.level >= 2 || (e.level == 1 && e.nameInExtended)) ext.push_back({0x01, e.name});
  if (!e.dir.empty() && e.level != 0) ext.push_back({0x02, e.dir});
  for (auto& x : e.extras) ext.push_back(x);
  // Each: type, data, the next one's size (level 3: 4 bytes, else 2).
  const uint32_t width = e.level == 3 ? 4 : 2;
  const auto putSize = [width](std::string& s, uint32_t v) { width == 4 ? putU32(s, v) : putU16(s, v); };
  std::string extBytes;
  for (size_t i = 0; i < ext.size(); ++i) {
    extBytes += static_cast<char>(ext[i].first);
    extBytes += ext[i].second;
    putSize(extBytes, i + 1 < ext.size() ? static_cast<uint32_t>(ext[i + 1].second.size() + 1 + width) : 0);
  }
  const uint32_t firstExt = ext.empty() ? 0 : static_cast<uint32_t>(ext[0].second.size() + 1 + width);

  std::string h;
  if (e.level == 3) {
    putU16(h, 4);
    h += e.method.substr(0, 5);
    putU32(h, e.packedSizeOverride >= 0 ? static_cast<uint32_t>(e.packedSizeOverride) : static_cast<uint32_t>(e.data.size()));
    putU32(h, original);
    putU32(h, e.stamp);
    h += static_cast<char>(e.attribute);
    h += static_cast<char>(3);
    putU16(h, crc);
    h += static_cast<char>(e.osId);
    putU32(h, 0);  // the header's length, filled below
    putU32(h, firstExt);
    h += extBytes;
    const std::string length = [&] { std::string l; putU32(l, static_cast<uint32_t>(h.size())); return l; }();
    h.replace(24, 4, length);
    return h + e.data;
  }
  if (e.level == 2) {
    h += '\0';
    h += '\0';  // size, filled below
    h += e.method.substr(0, 5);
    uint32_t packed = e.packedSizeOverride >= 0 ? static_cast<uint32_t>(e.packedSizeOverride) : static_cast<uint32_t>(e.data.size());
    putU32(h, packed);
    putU32(h, original);
    putU32(h, e.stamp);
    h += static_cast<char>(e.attribute);
    h += static_cast<char>(2);
    putU16(h, crc);
    h += static_cast<char>(e.osId);
    putU16(h, firstExt);
    h += extBytes;
    h[0] = static_cast<char>(h.size() & 0xFF);
    h[1] = static_cast<char>((h.size() >> 8) & 0xFF);
    return h + e.data;
  }
  std::string base;  // header bytes from offset 2 up to offset S + 1
  base += e.method.substr(0, 5);
  uint32_t packed = static_cast<uint32_t>(e.data.size() + (e.level == 1 ? extBytes.size() : 0));
  if (e.packedSizeOverride >= 0) packed = static_cast<uint32_t>(e.packedSizeOverride);
  putU32(base, packed);
  putU32(base, original);
  putU32(base, e.stamp);
  base += static_cast<char>(e.attribute);
  base += static_cast<char>(e.level);
  std::string baseName = (e.level == 1 && e.nameInExtended) ? std::string() : e.name;
  base += static_cast<char>(baseName.size());
  base += baseName;
  if (e.crc != -2) {
    putU16(base, crc);
    if (e.hasOsId) {
      base += static_cast<char>(e.osId);
      if (e.level == 0) base += '\0';  // an OS id needs S - N >= 24 at level 0
    }
  }
  if (e.level == 1) putU16(base, firstExt);
  // Levels 0 and 1: the header is S + 2 bytes long.
  std::string out;
  out += static_cast<char>(base.size() & 0xFF);
  uint32_t checksum = 0;  // of the header bytes 2 to S + 1
  for (unsigned char c : base) checksum += c;
  out += static_cast<char>(checksum & 0xFF);
  out += base;
  if (e.level == 1) out += extBytes;
  return out + e.data;
}

inline std::string buildArchive(const std::vector<RawEntry>& entries, bool endMarker = true) {
  std::string out;
  for (auto& e : entries) out += buildEntry(e);
  if (endMarker) out += '\0';
  return out;
}

inline bool writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

inline std::string readFile(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

}  // namespace tovi::test
