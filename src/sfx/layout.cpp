#include "sfx/layout.h"

#include "base/little_endian.h"

namespace tovi {

uint32_t imageFileEnd(const uint8_t* image, size_t size) {
  // The DOS header's pointer to the PE signature, then the file header and
  // the section table behind the optional header.
  constexpr size_t kFileHeader = 20, kSectionHeader = 40;
  if (size < 64 || readU16(image) != 0x5A4D) return 0;  // "MZ"
  const uint32_t pe = readU32(image + 60);
  if (pe > size - (4 + kFileHeader) || readU32(image + pe) != 0x4550) return 0;
  const uint8_t* fileHeader = image + pe + 4;
  const uint32_t sections = readU16(fileHeader + 2);
  const size_t table = pe + 4 + kFileHeader + readU16(fileHeader + 16);
  // (No sections leave the end at 0.)
  if (table > size || size - table < sections * kSectionHeader) return 0;
  uint32_t end = 0;
  for (uint32_t i = 0; i < sections; ++i) {
    const uint8_t* section = image + table + i * kSectionHeader;
    const uint32_t rawSize = readU32(section + 16), rawStart = readU32(section + 20);
    if (rawSize == 0) continue;  // zero-initialised data takes no file space
    if (rawStart > UINT32_MAX - rawSize) return 0;
    if (rawStart + rawSize > end) end = rawStart + rawSize;
  }
  return end > UINT32_MAX - kLayoutAlignment ? 0 : end;
}

}  // namespace tovi
