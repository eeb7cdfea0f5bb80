// Byte-string helpers shared by the whole system. Every text is Shift_JIS:
// two-byte characters are treated as units so that a trail byte 0x5C is never
// taken for a backslash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovi {

// Lead byte as the name display sees it: 0x81-0x9F and 0xE0-0xFC.
inline bool isSjisLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Lead byte as the path routines see it: 0x80-0x9F and 0xE0-0xFC.
inline bool isPathLeadByte(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Appends "\" unless the path is empty or already ends with a backslash that
// is not the second byte of a two-byte character. `size` is the buffer size;
// false (path unchanged) when the separator does not fit.
bool appendBackslash(char* path, size_t size);

// Turns "\", "/" and 0xFF outside two-byte characters into `separator`, in
// place, up to the terminator. Lead bytes are firstLeadByte-0x9F and
// 0xE0-0xFC: 0x80 as the path routines see them, 0x81 for the name display.
void unifyDirectorySeparators(char* text, char separator, uint8_t firstLeadByte = 0x80);

// Turns every "\" outside two-byte characters into "/" in the first `length`
// bytes; "/" and 0xFF stay.
void backslashesToSlashes(char* text, size_t length);

// Moves the text at src, terminator included, to dst at or before it (the
// two may overlap).
void moveTextDown(char* dst, const char* src);

// Bounded copy and append: always terminate, false when truncated.
bool copyText(char* dst, size_t size, const char* src);
bool appendText(char* dst, size_t size, const char* src);

}  // namespace tovi
