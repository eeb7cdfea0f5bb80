/*
 * Shift_JIS-aware byte-string helpers: backslash and separator handling that steps over two-byte
 * characters, bounded copy and append, and the four-byte escaped form of UTF-16 units that lets
 * characters outside code page 932 pass through byte-based path rules. Each function works in
 * place or into a caller's buffer, except duplicateText, which returns a malloc'd copy.
 */
#include "base/text.h"

#include <cstdlib>
#include <cstring>

namespace tovi {

bool appendBackslash(char* path, size_t size) {
  size_t n = strlen(path);
  if (n == 0) return true;
  // A final 0x5C is a separator only when the byte before it is not a lead byte, so a path ending
  // in 0x95 0x5C still gets a backslash appended.
  if (path[n - 1] == '\\' && (n == 1 || !isSjisLeadByte(static_cast<uint8_t>(path[n - 2])))) return true;
  // Room is needed for the backslash and the terminator, n + 2 bytes.
  if (n + 2 > size) return false;
  path[n] = '\\';
  path[n + 1] = '\0';
  return true;
}

void unifySeparators(char* text, size_t directoryLength, char separator) {
  for (char* p = text; *p != '\0'; ++p) {
    const auto b = static_cast<uint8_t>(*p);
    const auto i = static_cast<size_t>(p - text);
    if (isSjisLeadByte(b)) {
      // Within the directory a lead byte takes whatever follows it; beyond
      // it only a byte that can be a second byte.
      const auto t = static_cast<uint8_t>(p[1]);
      if (t != 0 && (i + 1 < directoryLength || (t >= 0x40 && t <= 0xFC && t != 0x7F))) {
        ++p;
        continue;
      }
    }
    if (b == '\\' || (i < directoryLength && (b == '/' || b == 0xFF))) *p = separator;
  }
}

void unifyDirectorySeparators(char* text, char separator) { unifySeparators(text, SIZE_MAX, separator); }

void moveTextDown(char* dst, const char* src) {
  while ((*dst++ = *src++) != '\0') {
  }
}

bool copyText(char* dst, size_t size, const char* src) {
  if (size == 0) return false;
  size_t n = strlen(src);
  bool fits = n < size;
  // Truncation keeps size - 1 bytes so the terminator still fits.
  if (!fits) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
  return fits;
}

bool appendText(char* dst, size_t size, const char* src) {
  size_t n = strlen(dst);
  // No terminator within size: dst is left unchanged.
  if (n >= size) return false;
  return copyText(dst + n, size - n, src);
}

namespace {

constexpr uint8_t kEscapeLeads[4] = {0x85, 0x86, 0xEB, 0xEC};

// The byte one escape character stands for; -1 when it is none.
int escapedByte(uint8_t lead, uint8_t trail) {
  if (trail < 0x80 || trail > 0xBF) return -1;
  for (int i = 0; i < 4; ++i) {
    // The lead's position gives the byte's top two bits: lead 0xEB (index 2) with trail 0x85 gives
    // (2 << 6) | 5 = 0x85.
    if (kEscapeLeads[i] == lead) return (i << 6) | (trail & 0x3F);
  }
  return -1;
}

}  // namespace

void escapeUnit(uint16_t unit, char* out) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit)};
  for (int i = 0; i < 2; ++i) {
    // Byte 0x85 becomes lead 0xEB (0x85 >> 6 = 2) and trail 0x85 (0x80 | 0x05).
    out[2 * i] = static_cast<char>(kEscapeLeads[bytes[i] >> 6]);
    out[2 * i + 1] = static_cast<char>(0x80 | (bytes[i] & 0x3F));
  }
}

bool unescapeUnit(const char* text, size_t length, uint16_t* unit) {
  if (length < kEscapedUnitBytes) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(text);
  const int high = escapedByte(b[0], b[1]);
  const int low = escapedByte(b[2], b[3]);
  if (high < 0 || low < 0) return false;
  *unit = static_cast<uint16_t>((high << 8) | low);
  return *unit >= 0x80;
}

size_t plainRunLength(const char* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (isEscapeLeadByte(b)) break;
    // A lead byte at the last readable position counts as one byte.
    i += isSjisLeadByte(b) && i + 1 < length ? 2 : 1;
  }
  return i;
}

char* duplicateText(const char* text, size_t count) {
  auto* copy = static_cast<char*>(malloc(count + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, count);
  copy[count] = '\0';
  return copy;
}

}  // namespace tovi
