#include "archive/paths.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/text.h"
#include "platform/platform.h"

namespace tovi {
namespace {

// Eight bytes of a name as two words, in the byte order of the machine.
struct EightBytes {
  char bytes[8];
};
struct TwoWords {
  uint32_t words[2];
};
template <size_t N>
consteval TwoWords deviceWords(const char (&name)[N]) {
  static_assert(N <= 8);
  EightBytes bytes{};
  for (size_t i = 0; i + 1 < N; ++i) bytes.bytes[i] = name[i];
  return std::bit_cast<TwoWords>(bytes);
}

}  // namespace

void sanitizeEntryPath(char* out, const char* path, char separator) {
  // Leading separators and drive prefixes, as often as they come.
  const char* read = path;
  for (;;) {
    if (*read == separator) {
      ++read;
    } else if (*read != '\0' && read[1] == ':') {
      read += 2;
    } else {
      break;
    }
  }
  // Then every "." and ".." component goes with the separator behind it;
  // every other name stays as it is, dots and all. "/" and "." are never
  // the trail byte of a two-byte character. Each name is copied down first
  // and taken back when it is dots only.
  char* write = out;
  for (;;) {
    char* const name = write;
    char c;
    while ((c = *read++) != '\0' && c != separator) *write++ = c;
    const size_t length = static_cast<size_t>(write - name);
    if (length - 1 < 2 && name[0] == '.' && name[length - 1] == '.') {
      write = name;
    } else if (c != '\0' && write != out) {
      // A separator stays only behind a name that stayed; at the start none.
      *write++ = separator;
    }
    if (c == '\0') break;
  }
  *write = '\0';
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
  // The device names, upper case, each in its own eight bytes; "\1" stands
  // for the digit of COM and LPT (1-9, or a superscript 1-3). No name holds
  // such a digit anywhere else, so a digit is "\1" wherever it stands.
  static constexpr TwoWords kDevices[] = {deviceWords("CON"),   deviceWords("PRN"),    deviceWords("AUX"),
                                          deviceWords("NUL"),   deviceWords("CONIN$"), deviceWords("CONOUT$"),
                                          deviceWords("COM\1"), deviceWords("LPT\1")};
  const uint16_t* const end = path + length;
  const uint16_t* begin = path;
  for (const uint16_t* p = path;; ++p) {
    const uint16_t c = p < end ? *p : 0;
    if (c == 0 || c == '/' || c == '\\') {
      if (p > begin) {
        // Windows drops trailing dots and blanks: the file would get
        // another name than the entry's.
        if (p[-1] == '.' || p[-1] == ' ') return true;
        // Device names, alone or with an extension, blanks before it
        // dropped as Windows does ("con .txt").
        const uint16_t* stem = begin;
        while (stem < p && *stem != '.') ++stem;
        while (stem > begin && stem[-1] == ' ') --stem;
        char upper[8] = {};
        if (stem - begin < static_cast<ptrdiff_t>(sizeof upper)) {
          for (size_t k = 0; begin + k < stem; ++k) {
            const uint16_t u = begin[k];
            char b = u < 0x80 ? static_cast<char>(u >= 'a' && u <= 'z' ? u - 0x20 : u) : '_';
            if ((u >= '1' && u <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3) b = '\1';
            upper[k] = b;
          }
          // Eight bytes at a time: two words, no call.
          TwoWords stemWords;
          memcpy(&stemWords, upper, sizeof stemWords);
          for (const TwoWords& device : kDevices) {
            if (device.words[0] == stemWords.words[0] && device.words[1] == stemWords.words[1]) return true;
          }
        }
      }
      if (c == 0) return false;
      begin = p + 1;
    } else if (c < 0x20 || c == '|' || (c < 0x40 && ((0xD4000404u >> (c - 0x20)) & 1) != 0)) {
      // Characters no Windows name may hold (controls and < > : " | ? *);
      // ":" would name a data stream.
      return true;
    }
  }
}

bool isContainedPath(const char* path) {
  if (isPathSeparator(path[0])) return false;
  if (path[0] != '\0' && path[1] == ':') return false;
  // What the component read so far holds: 1 a dot, 2 a byte that is neither
  // a dot nor a blank. Dots and blanks with at least one dot (".", "..", or
  // what Windows trims to them) are 1 alone.
  unsigned seen = 0;
  for (const char* p = path;; ++p) {
    const char c = *p;
    if (c == '\0' || isPathSeparator(c)) {
      if (seen == 1) return false;
      if (c == '\0') return true;
      seen = 0;
    } else {
      seen |= c == '.' ? 1 : c != ' ' ? 2 : 0;
    }
  }
}

}  // namespace tovi
