#include "archive/paths.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/text.h"
#include "platform/platform.h"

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
  // Judged on the UTF-16 text that the platform hands to the system, so
  // that no byte sequence reads one way here and another way there.
  const size_t length = strlen(path);
  if (length >= platform::kMaxPath) return false;  // the platform refuses it whole
  uint16_t wide[platform::kMaxPath];
  const size_t units = platform::archiveToWide(path, length, wide, platform::kMaxPath);
  return windowsForbidsWideName(wide, units);
}

bool windowsForbidsWideName(const uint16_t* path, size_t length) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  size_t begin = 0;
  for (size_t i = 0; i <= length; ++i) {
    const uint16_t c = i < length ? path[i] : 0;
    if (c == 0 || c == '/' || c == '\\') {
      if (i > begin) {
        // Windows drops trailing dots and blanks: the file would get
        // another name than the entry's.
        if (path[i - 1] == '.' || path[i - 1] == ' ') return true;
        // Device names, alone or with an extension, blanks before it
        // dropped as Windows does ("con .txt").
        size_t stem = begin;
        while (stem < i && path[stem] != '.') ++stem;
        while (stem > begin && path[stem - 1] == ' ') --stem;
        char upper[8] = {};
        const size_t stemLength = stem - begin;
        if (stemLength < sizeof upper) {
          for (size_t k = 0; k < stemLength; ++k) {
            const uint16_t u = path[begin + k];
            upper[k] = u < 0x80 ? static_cast<char>(u >= 'a' && u <= 'z' ? u - 0x20 : u) : '_';
          }
          for (const char* device : kDevices) {
            if (strcmp(upper, device) == 0) return true;
          }
          // COM1-9 and LPT1-9, with a superscript digit as well.
          const uint16_t digit = stemLength == 4 ? path[begin + 3] : 0;
          if ((memcmp(upper, "COM", 3) == 0 || memcmp(upper, "LPT", 3) == 0) &&
              ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3)) {
            return true;
          }
        }
      }
      if (c == 0) return false;
      begin = i + 1;
      continue;
    }
    // Characters no Windows name may hold; ":" would name a data stream.
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*') return true;
  }
  return false;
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
