#include "sfx/listing.h"

#include <cstdarg>
#include <cstring>

#include "archive/extract.h"
#include "archive/header.h"
#include "decode/decode.h"
#include "sfx/session.h"

namespace tovi {
namespace {

void flush(Listing& l) {
  l.write(l.buffer, l.used);
  l.used = 0;
}

void put(Listing& l, const char* text, size_t length) {
  if (l.used + length > sizeof l.buffer) flush(l);
  while (length-- > 0) l.buffer[l.used++] = *text++;
}

// The i-th of the texts packed one behind the other in `list`.
const char* nth(const char* list, unsigned i) {
  while (i-- > 0) list += strlen(list) + 1;
  return list;
}

// n / d with the remainder in `rest`, bit by bit (d below 2^63): on a
// 32-bit target a 64-bit division is otherwise a runtime routine of its own.
[[gnu::noinline]] uint64_t divide(uint64_t n, uint64_t d, uint64_t& rest) {
  rest = 0;
  for (int i = 0; i < 64; ++i) {
    rest = rest << 1 | n >> 63;
    n <<= 1;
    if (rest >= d) {
      rest -= d;
      ++n;
    }
  }
  return n;
}

// At least `count` digits of v written backwards from `end`; returns where
// they start.
char* digits(char* end, uint64_t v, unsigned base, int count = 1) {
  do {
    uint64_t digit;
    v = divide(v, base, digit);
    *--end = "0123456789abcdef"[digit];
  } while (--count > 0 || v != 0);
  return end;
}

// An archive text converted (code page 932) and escaped; false when a byte
// did not convert.
bool text(Listing& l, const char* bytes, bool json) {
  uint16_t wide[platform::kMaxPath + 1];
  bool exact = true;
  const size_t n = platform::archiveToWide(bytes, strlen(bytes), wide, sizeof wide / 2, &exact);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = wide[i];
    if (c >= 0xD800 && c < 0xE000) {
      // A pair makes one character; a lone half is none.
      const bool pair = c < 0xDC00 && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000;
      c = pair ? 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00) : 0xFFFD;
    }
    char out[8];
    put(l, out, escapeCodePoint(c, json, out));
  }
  return exact;
}

// A small printf of the listings' own: %s an archive text shown on a
// terminal, %j one inside a JSON string, %a a plain text as it is, %h the
// bytes of an archive text in hex; %u, %d, %U (64-bit) decimal; %X a CRC
// (4 hex digits, "-" when negative), %n a number or null (when negative),
// %o a shortcut option, %r the ratio of two 64-bit sizes, %T a time; a
// width right-aligns (with zeros after a 0), or left-aligns after a "-".
void print(Listing& l, const char* format, ...) {
  va_list args;
  va_start(args, format);
  for (const char* f = format; *f != '\0'; ++f) {
    // Every field but a name fits behind.
    if (l.used > sizeof l.buffer - 64) flush(l);
    if (*f != '%') {
      l.buffer[l.used++] = *f;
      continue;
    }
    const bool left = *++f == '-';
    if (left) ++f;
    const char fill = *f == '0' ? '0' : ' ';
    unsigned width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + static_cast<unsigned>(*f++ - '0');
    const size_t start = l.used;
    char field[32];
    char* end = field + sizeof field;
    char* built = end;  // a field built backwards
    const char* p = nullptr;  // else a text as it is
    uint64_t v = 0;
    int value = 0;
    switch (*f) {
      case 's':
      case 'j':
        l.exact = text(l, va_arg(args, const char*), *f == 'j');
        break;
      case 'a':
        p = va_arg(args, const char*);
        break;
      case 'h':
        for (const char* b = va_arg(args, const char*); *b != '\0'; ++b) {
          char pair[2];
          put(l, digits(pair + 2, static_cast<uint8_t>(*b), 16, 2), 2);
        }
        break;
      case 'U':
        built = digits(end, va_arg(args, uint64_t), 10);
        break;
      case 'r':
        v = va_arg(args, uint64_t);
        if (uint64_t original = va_arg(args, uint64_t)) {
          // packed / original in tenths of a percent, rounded half up;
          // beyond any real size (16 PiB), 1000 times the packed size must
          // still fit.
          if ((v | original) >> 54) {
            v >>= 10;
            original >>= 10;
          }
          uint64_t rest;
          v = divide(v * 1000, original, rest);
          v += rest >= original - rest;
          // "12.3%": the digits, then the last one moved behind a point.
          built = digits(end - 2, v, 10, 2);
          end[-1] = '%';
          end[-2] = end[-3];
          end[-3] = '.';
        } else {
          p = "-";
        }
        break;
      case 'T': {
        // Every 32-bit time lies in 1901-2038, where every fourth year
        // is a leap year: days from 1901-01-01 by cycles of four years.
        const int32_t t = va_arg(args, int32_t);
        const int32_t seconds = (t % 86400 + 86400) % 86400;
        uint32_t day = static_cast<uint32_t>(t / 86400 - (t % 86400 < 0) + 25202);
        uint32_t year = 1901 + day / 1461 * 4;
        day %= 1461;
        for (uint32_t length; day >= (length = year % 4 ? 365 : 366); ++year) day -= length;
        uint32_t month = 0;
        for (uint32_t length; day >= (length = "\x1f\x1c\x1f\x1e\x1f\x1e\x1f\x1f\x1e\x1f\x1e\x1f"[month] + (month == 1 && year % 4 == 0));
             ++month) {
          day -= length;
        }
        print(l, "%04u-%02u-%02u %02u:%02u:%02u", year, month + 1, day + 1, seconds / 3600, seconds / 60 % 60,
              seconds % 60);
        break;
      }
      default:
        // The 32-bit numbers.
        value = va_arg(args, int);
        if (*f == 'o' && value < 4) {
          p = nth("no\0ask\0force\0yes", static_cast<unsigned>(value));
        } else if (value < 0 && *f == 'n') {
          p = "null";
        } else if (value < 0 && *f == 'X') {
          p = "-";
        } else if (value < 0 && *f == 'd') {
          built = digits(end, 0 - static_cast<uint32_t>(value), 10);
          *--built = '-';
        } else {
          built = digits(end, static_cast<uint32_t>(value), *f == 'X' ? 16 : 10, *f == 'X' ? 4 : 1);
          for (char* c = built; *f == 'X' && c < end; ++c) *c = static_cast<char>(*c > '9' ? *c - 32 : *c);
        }
    }
    if (!p) p = built;
    const size_t length = p == built ? static_cast<size_t>(end - built) : strlen(p);
    for (size_t n = length; !left && n < width; ++n) put(l, &fill, 1);
    put(l, p, length);
    while (left && l.used - start < width) put(l, " ", 1);
  }
  va_end(args);
}

// How an entry tests: 0 OK, 1 skipped, 2 damaged, 3 CRC error.
unsigned testEntry(SfxSession& s, const EntryHeader& h, int32_t method) {
  if (method == kLhd) return 0;
  if (!isMethodSupported(method)) return 1;
  if (!entrySizesSound(method, h.packedSize, h.originalSize)) return 2;
  const DecodeOutcome decoded = decodeEntry(s, nullptr, h, method);
  if (h.hasCrc && decoded.crc != h.crc) return 3;
  return decoded.result == DecodeResult::Ok ? 0 : 2;
}

}  // namespace

size_t escapeCodePoint(uint32_t c, bool json, char* out) {
  const char* specials = json ? "\"\\\n\r\t" : "\n\r\t\x1b";
  for (const char* p = specials; *p != '\0'; ++p) {
    if (c == static_cast<uint8_t>(*p)) {
      out[0] = '\\';
      out[1] = (json ? "\"\\nrt" : "nrte")[p - specials];
      return 2;
    }
  }
  // C1 controls, which some terminals obey, and the bidirectional controls,
  // which reorder what follows them ("evil<U+202E>txt.exe" shows as
  // "evilexe.txt"): first and last of each range.
  static const uint16_t kShownEscaped[] = {0x80, 0x9F, 0x061C, 0x061C, 0x200E, 0x200F, 0x202A, 0x202E, 0x2066, 0x2069};
  bool escaped = c < 0x20 || c == 0x7F;
  const int digitCount = escaped && !json ? 2 : 4;
  for (unsigned i = 0; i < 10 && !json; i += 2) escaped = escaped || (c >= kShownEscaped[i] && c <= kShownEscaped[i + 1]);
  if (escaped) {
    out[0] = '\\';
    out[1] = digitCount == 2 ? 'x' : 'u';
    digits(out + 2 + digitCount, c, 16, digitCount);
    return 2 + static_cast<size_t>(digitCount);
  }
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  const size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  for (size_t i = n - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (c & 0x3F));
    c >>= 6;
  }
  out[0] = static_cast<char>((0xFF00 >> n) | c);
  return n;
}

void beginListing(Listing& l, const SfxSession& s, bool isSfx, uint64_t archiveStart) {
  const bool config = isSfx && s.configPresent;
  if (l.mode == ListMode::Json) {
    print(l, "{\"config\":");
    if (config) {
      print(l,
            "{\"title\":\"%j\",\"destination\":\"%j\",\"destinationStored\":\"%j\",\"useProgramFiles\":%a,"
            "\"shortcutTarget\":\"%j\",\"startMenuOption\":%u,\"desktopOption\":%u,\"sendToOption\":%u,"
            "\"runAfterExtract\":\"%j\",\"shortcutName\":\"%j\"}",
            s.windowTitle, s.destinationDir, s.storedDestination, s.useProgramFiles ? "true" : "false",
            s.shortcutTarget, s.startMenuOption, s.desktopOption, s.sendToOption, s.runAfterExtract, s.shortcutName);
    } else {
      print(l, "null");
    }
    print(l, ",\"archive_offset\":%U,\"entries\":[", archiveStart);
  } else if (l.mode == ListMode::Text) {
    if (config) {
      print(l,
            "SFX configuration\n  title           : %s\n  destination     : %s%a\n  resolved        : %s\n"
            "  shortcut target : %s\n  shortcut name   : %s\n  start menu      : %o\n  desktop         : %o\n"
            "  send to         : %o\n  run after       : %s\n\n",
            s.windowTitle, s.storedDestination, s.useProgramFiles ? " (under Program Files)" : "", s.destinationDir,
            s.shortcutTarget, s.shortcutName, s.startMenuOption, s.desktopOption, s.sendToOption, s.runAfterExtract);
    } else if (isSfx) {
      print(l, "SFX configuration\n  (none: title \"Tovi SFX\", extract into the current directory)\n\n");
    }
    print(l, "METHOD     PACKED   ORIGINAL  RATIO   CRC MODIFIED (UTC)      NAME\n");
  }
}

bool listEntry(Listing& l, SfxSession& s, const EntryHeader& h) {
  const int32_t method = findMethodIndex(h.methodId);
  ++l.entries;
  if (l.mode == ListMode::Test) {
    const unsigned verdict = testEntry(s, h, method);
    if (verdict == 1) ++l.skipped;
    if (verdict > 1) ++l.failed;
    print(l, "%s: %a\n", h.path, nth("OK\0skipped\0damaged\0CRC error", verdict));
    return verdict == 0;
  }
  const bool sound = entrySizesSound(method, h.packedSize, h.originalSize);
  if (!sound) ++l.failed;
  l.packed += h.packedSize;
  l.original += h.originalSize;
  const int crc = h.hasCrc ? h.crc : -1;
  if (l.mode == ListMode::Json) {
    print(l,
          "%a{\"method\":\"%j\",\"level\":%u,\"data_offset\":%U,\"packed_size\":%U,\"original_size\":%U,"
          "\"crc\":%n,\"mtime\":%d,\"attribute\":%u,\"os_id\":%u,\"path\":\"%j\"",
          l.entries > 1 ? "," : "", h.methodId, h.level, h.dataOffset, h.packedSize, h.originalSize, crc,
          h.modifiedTime, h.attribute, h.osId, h.path);
    // The raw bytes as well where the text could not show them.
    if (!l.exact) print(l, ",\"path_hex\":\"%h\"", h.path);
    bool plainMethod = true;
    for (const char* p = h.methodId; *p != '\0'; ++p) plainMethod = plainMethod && *p >= 0x20 && *p < 0x7F;
    if (!plainMethod) print(l, ",\"method_hex\":\"%h\"", h.methodId);
    print(l, "}");
  } else {
    print(l, "%-6s %10U %10U %6r %5X %T %s\n", h.methodId, h.packedSize, h.originalSize, h.packedSize,
          h.originalSize, crc, h.modifiedTime, h.path);
  }
  return sound;
}

bool endListing(Listing& l, bool walkEnded) {
  if (l.mode == ListMode::Json) {
    print(l, "]}\n");
  } else if (l.mode == ListMode::Text) {
    print(l, "%u entries, %U bytes packed, %U bytes original\n", l.entries, l.packed, l.original);
  } else {
    print(l, "%u entries: %u OK, %u failed, %u skipped%a\n", l.entries, l.entries - l.failed - l.skipped, l.failed,
          l.skipped, walkEnded ? "" : " (archive damaged)");
  }
  flush(l);
  return walkEnded && l.failed == 0 && l.skipped == 0;
}

}  // namespace tovi
