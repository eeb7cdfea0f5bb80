// Names between archive bytes and UTF-16: any bytes convert without
// overrunning, what converted exactly comes back the same through the other
// direction, and no character below 0x80 (a separator, a dot, a drive colon)
// appears that was not a single byte of the input: the path rules, which run
// on the bytes, have seen every one of them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  uint16_t wide[1025];
  bool exact = false;
  const size_t units = tovi::platform::archiveToWide(text, size, wide, 1025, &exact);
  size_t asciiBytes = 0;
  for (size_t i = 0; i < size; ++i) {
    if (tovi::isSjisLeadByte(data[i]) && i + 1 < size) {
      ++i;
    } else if (data[i] < 0x80) {
      ++asciiBytes;
    }
  }
  size_t asciiUnits = 0;
  for (size_t i = 0; i < units; ++i) asciiUnits += wide[i] < 0x80;
  if (asciiUnits > asciiBytes) abort();
  if (exact) {
    char bytes[1025 * 4 + 1];
    size_t written = 0;
    if (!tovi::platform::wideToArchive(wide, units, bytes, sizeof bytes, &written)) abort();
    uint16_t again[1025];
    bool againExact = false;
    const size_t againUnits = tovi::platform::archiveToWide(bytes, written, again, 1025, &againExact);
    if (!againExact || againUnits != units || memcmp(again, wide, units * sizeof(uint16_t)) != 0) abort();
  }
  return 0;
}
