#include "archive/paths.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/text.h"

namespace tovi {
namespace {

// A component that is "." or "..", or that Windows trims to one of them
// (trailing dots and blanks are dropped there).
bool isDotComponent(const char* begin, const char* end) {
  bool dot = false;
  for (const char* p = begin; p < end; ++p) {
    if (*p == '.') {
      dot = true;
    } else if (*p != ' ') {
      return false;
    }
  }
  return dot;
}

}  // namespace

void sanitizeEntryPath(char* path, char separator) {
  // Leading separators and drive prefixes, as often as they come.
  size_t read = 0;
  for (;;) {
    if (path[read] == separator) {
      ++read;
    } else if (path[read] != '\0' && path[read + 1] == ':') {
      read += 2;
    } else {
      break;
    }
  }
  // Then every "." and ".." component goes with the separator behind it;
  // every other name stays as it is, dots and all. "/" and "." are never
  // the trail byte of a two-byte character.
  size_t write = 0;
  while (path[read] != '\0') {
    size_t end = read;
    while (path[end] != '\0' && path[end] != separator) ++end;
    const size_t length = end - read;
    const bool dots = (length == 1 && path[read] == '.') || (length == 2 && path[read] == '.' && path[read + 1] == '.');
    if (!dots) {
      for (size_t i = read; i < end; ++i) path[write++] = path[i];
    }
    read = end;
    if (path[read] == separator) {
      ++read;
      // A separator stays only behind a name that stayed; at the start none.
      if (!dots && write > 0) path[write++] = separator;
    }
  }
  path[write] = '\0';
}

bool windowsForbidsName(const char* path) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  const char* begin = path;
  for (const char* p = path;; ++p) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (c == '\0' || c == '/' || c == '\\') {
      const size_t length = static_cast<size_t>(p - begin);
      if (length > 0) {
        // Windows drops trailing dots and blanks: the file would get
        // another name than the entry's.
        if (p[-1] == '.' || p[-1] == ' ') return true;
        // Device names, alone or with an extension.
        size_t stem = 0;
        while (stem < length && begin[stem] != '.') ++stem;
        char upper[5] = {};
        if (stem <= 4) {
          for (size_t i = 0; i < stem; ++i) upper[i] = static_cast<char>(begin[i] & ~0x20);
        }
        for (const char* device : kDevices) {
          if (stem == 3 && memcmp(upper, device, 3) == 0) return true;
        }
        if (stem == 4 && (memcmp(upper, "COM", 3) == 0 || memcmp(upper, "LPT", 3) == 0) && begin[3] >= '1' &&
            begin[3] <= '9') {
          return true;
        }
      }
      if (c == '\0') return false;
      begin = p + 1;
      continue;
    }
    // Characters no Windows name may hold; ":" would name a data stream.
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*') return true;
    if (isPathLeadByte(c) && p[1] != '\0') ++p;  // a trail byte may be "|" or "\\"
  }
}

bool isContainedPath(const char* path) {
  if (isPathSeparator(path[0])) return false;
  if (path[0] != '\0' && path[1] == ':') return false;
  const char* begin = path;
  for (const char* p = path;; ++p) {
    if (*p == '\0' || isPathSeparator(*p)) {
      if (isDotComponent(begin, p)) return false;
      if (*p == '\0') return true;
      begin = p + 1;
    }
  }
}

}  // namespace tovi
