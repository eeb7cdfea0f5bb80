/*
 * Shift_JIS-aware byte-string helpers: each walk steps over a lead byte together with its partner,
 * so a trail byte equal to a separator is never changed. The bounded copy and append always leave
 * a terminated buffer and report truncation as false.
 */
#include "sfx/text.h"

#include <cstring>

namespace tovi {

bool appendBackslash(char* path, size_t size) {
  size_t n = strlen(path);
  if (n == 0) return true;
  // A final backslash counts only when the byte before it is not a lead byte: for 0x95 then 0x5C,
  // a separator is still appended.
  if (path[n - 1] == '\\' && (n == 1 || !isPathLeadByte(static_cast<uint8_t>(path[n - 2])))) return true;
  if (n + 2 > size) return false;
  path[n] = '\\';
  path[n + 1] = '\0';
  return true;
}

void unifyDirectorySeparators(char* text, char separator, uint8_t firstLeadByte) {
  for (size_t i = 0; text[i] != '\0'; ++i) {
    auto b = static_cast<uint8_t>(text[i]);
    if ((b >= firstLeadByte && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      // A lead byte just before the terminator ends the walk, so the terminator is never skipped.
      if (text[i + 1] == '\0') return;
      ++i;
    } else if (b == '\\' || b == '/' || b == 0xFF) {
      text[i] = separator;
    }
  }
}

void backslashesToSlashes(char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    auto b = static_cast<uint8_t>(text[i]);
    if (isPathLeadByte(b) && i + 1 < length) {
      auto t = static_cast<uint8_t>(text[i + 1]);
      if (t >= 0x40 && t <= 0xFC && t != 0x7F) {
        ++i;
        continue;
      }
    }
    if (b == '\\') text[i] = '/';
  }
}

void moveTextDown(char* dst, const char* src) {
  while ((*dst++ = *src++) != '\0') {
  }
}

bool copyText(char* dst, size_t size, const char* src) {
  if (size == 0) return false;
  size_t n = strlen(src);
  bool fits = n < size;
  if (!fits) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
  return fits;
}

bool appendText(char* dst, size_t size, const char* src) {
  size_t n = strlen(dst);
  // When dst already fills the buffer, nothing is written.
  if (n >= size) return false;
  return copyText(dst + n, size - n, src);
}

}  // namespace tovi
