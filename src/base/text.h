// Byte-string helpers shared by the whole system. Every text is Shift_JIS:
// two-byte characters are treated as units so that a trail byte 0x5C is never
// taken for a backslash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovi {

// Lead byte of a two-byte character: exactly code page 932's, 0x81-0x9F and
// 0xE0-0xFC. Windows converts any other byte alone, so a path rule that took
// one (0x80, say) for a lead byte would miss the separator or colon behind
// it that Windows sees.
inline bool isSjisLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Appends "\" unless the path is empty or already ends with a backslash that
// is not the second byte of a two-byte character. `size` is the buffer size;
// false (path unchanged) when the separator does not fit.
bool appendBackslash(char* path, size_t size);

// Turns "\", "/" and 0xFF outside two-byte characters into `separator`, in
// place, up to the terminator.
void unifyDirectorySeparators(char* text, char separator);

// In place, up to the terminator: a directory (the first `directoryLength`
// bytes) by unifyDirectorySeparators' rule, and the name behind it with
// every "\" outside two-byte characters turned into "/" ("/" and 0xFF
// stay). A lead byte that ends the directory pairs by the name's rule.
void unifySeparators(char* text, size_t directoryLength, char separator);

// Moves the text at src, terminator included, to dst at or before it (the
// two may overlap).
void moveTextDown(char* dst, const char* src);

// Duplicates `count` bytes into a new zero-terminated string (malloc; null
// when out of memory).
char* duplicateText(const char* text, size_t count);

// Bounded copy and append: always terminate, false when truncated.
bool copyText(char* dst, size_t size, const char* src);
bool appendText(char* dst, size_t size, const char* src);

// Names carry every character, also those code page 932 lacks. Such a
// character travels through the Shift_JIS paths as escaped UTF-16 units: each
// unit is two two-byte characters (high byte, then low byte) whose lead bytes
// 0x85, 0x86, 0xEB and 0xEC code page 932 leaves unassigned, so no real
// Shift_JIS text holds them. Their second bytes lie in 0x80-0xBF: never a
// separator, a dot or 0x5C, so every path rule keeps working on the bytes.
// Only the edges to the system (src/platform) turn them into characters.
constexpr size_t kEscapedUnitBytes = 4;

inline bool isEscapeLeadByte(uint8_t b) { return b == 0x85 || b == 0x86 || b == 0xEB || b == 0xEC; }

// Writes the four bytes of one escaped unit.
void escapeUnit(uint16_t unit, char* out);

// The unit escaped at text[0..3] (`length` bytes readable); false when these
// are not four escape bytes or the unit lies below 0x80: such a unit would
// smuggle a separator, a dot or a drive colon past the path rules, and code
// page 932 holds every one of them anyway.
bool unescapeUnit(const char* text, size_t length, uint16_t* unit);

// Bytes of plain Shift_JIS at the start of text (whole characters) before
// the first escape lead byte, or `length`.
size_t plainRunLength(const char* text, size_t length);

}  // namespace tovi
