// The rules for an entry's path before anything is written under it:
// cleaning, containment within the destination, and the names Windows
// refuses. Paths are Shift_JIS byte strings; two-byte characters are kept
// whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovi {

// "/" or "\": either one separates components on some system.
constexpr bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

// Cleans an entry path into `out` (which may be `path` itself; it is never
// longer): leading separators and drive prefixes go, and so does every "."
// and ".." component; every other name keeps its dots (".env", "..foo" and
// "a.b." stay as they are).
void sanitizeEntryPath(char* out, const char* path, char separator);
// The same in place.
inline void sanitizeEntryPath(char* path, char separator) { sanitizeEntryPath(path, path, separator); }

// The last word before any file operation: false for a path that could name
// a place outside the current directory however the system splits it: it
// begins with "/" or "\" or a drive prefix, or a component (split on every
// "/" and "\" byte, two-byte characters or not) is made only of dots and
// blanks with at least one dot ("." and ".." and what Windows trims to them).
bool isContainedPath(const char* path);

// Whether Windows would refuse a name of the (cleaned) path or store it
// under another name: a component ending in "." or " ", a device name (CON,
// PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9 and COM/LPT with a
// superscript 1-3, with or without extension, blanks before the extension
// dropped), or one of < > : " | ? * or a control character. Judged on the
// path as UTF-16 (platform::archiveToWide), split on "/" and "\".
bool windowsForbidsName(const char* path);
bool windowsForbidsWideName(const uint16_t* path, size_t length);

}  // namespace tovi
