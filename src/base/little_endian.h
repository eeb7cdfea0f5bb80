// Little-endian numbers as LZH headers and PE headers store them.
#pragma once

#include <cstdint>

namespace tovi {

// Always inline: a call takes more bytes than the load itself, and the stub
// compiles its header parser without small-function inlining.
[[gnu::always_inline]] inline uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

[[gnu::always_inline]] inline uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t readU64(const uint8_t* p) { return readU32(p) | (static_cast<uint64_t>(readU32(p + 4)) << 32); }

}  // namespace tovi
