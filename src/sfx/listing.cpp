#include "sfx/listing.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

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
  memcpy(l.buffer + l.used, text, length);
  l.used += length;
}

// The words of the options and the flags, one behind the other, and where
// each starts: an option's four, false and true, nothing and the Program
// Files note.
constexpr char kWords[] = "no\0ask\0force\0yes\0false\0true\0\0 (under Program Files)";
struct WordStarts {
  uint8_t at[8] = {};
};
consteval WordStarts wordStarts() {
  WordStarts starts;
  unsigned word = 1;
  for (unsigned i = 0; word < 8; ++i) {
    if (kWords[i] == '\0') starts.at[word++] = static_cast<uint8_t>(i + 1);
  }
  return starts;
}
constexpr WordStarts kWordAt = wordStarts();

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

// At least `count` decimal digits of v written backwards from `end`;
// returns where they start.
char* digits(char* end, uint64_t v, int count = 1) {
  do {
    uint64_t digit;
    v = divide(v, 10, digit);
    *--end = static_cast<char>('0' + digit);
  } while (--count > 0 || v != 0);
  return end;
}

// The low `count` hex digits of v written backwards from `end`, the letters
// from `a` on ('a' or 'A'); returns where they start.
char* hexDigits(char* end, uint32_t v, int count, char a) {
  do {
    const uint32_t digit = v & 15;
    *--end = static_cast<char>(digit > 9 ? a + (digit - 10) : '0' + digit);
    v >>= 4;
  } while (--count > 0);
  return end;
}

// An archive text converted (code page 932) and escaped; true when a byte
// did not convert.
[[gnu::noinline]] bool text(Listing& l, const char* bytes, bool json) {
  uint16_t wide[platform::kMaxPath + 1];
  bool exact = true;
  const size_t n = platform::archiveToWide(bytes, strlen(bytes), wide, sizeof wide / 2, &exact);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = wide[i];
    if (c - 0xD800 < 0x800) {
      // A pair makes one character; a lone half is none (nor is the
      // terminator behind the last unit).
      const uint32_t low = wide[i + 1] - 0xDC00u;
      const bool pair = c < 0xDC00 && low < 0x400;
      i += pair;
      c = pair ? 0x10000 + ((c - 0xD800) << 10) + low : 0xFFFD;
    }
    char out[8];
    put(l, out, escapeCodePoint(c, json, out));
  }
  return !exact;
}

// The values that the listings' formats name, one letter each: the
// configuration (of an SfxSession), an entry (of an EntryHeader) and the
// totals (of the Listing). Offsets rather than arguments: a format names a
// value with one byte where a call would push it.
// Each is its offset times 16 plus its size in bytes (0: a text stored in
// place).
#define TOVI_FIELD(T, m) static_cast<uint16_t>(offsetof(T, m) << 4 | (std::is_array_v<decltype(T::m)> ? 0 : sizeof(T::m)))
// An SfxSession extends the run without virtual members: every compiler
// that builds this lays the derived members out as offsetof expects.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr uint16_t kFields[] = {
    TOVI_FIELD(SfxSession, windowTitle),        // A
    TOVI_FIELD(SfxSession, destinationDir),     // B
    TOVI_FIELD(SfxSession, storedDestination),  // C
    TOVI_FIELD(SfxSession, shortcutTarget),     // D
    TOVI_FIELD(SfxSession, startMenuOption),    // E
    TOVI_FIELD(SfxSession, desktopOption),      // F
    TOVI_FIELD(SfxSession, sendToOption),       // G
    TOVI_FIELD(SfxSession, useProgramFiles),    // H
    TOVI_FIELD(SfxSession, runAfterExtract),    // I
    TOVI_FIELD(SfxSession, shortcutName),       // J
    TOVI_FIELD(EntryHeader, methodId),          // K
    TOVI_FIELD(EntryHeader, level),             // L
    TOVI_FIELD(EntryHeader, dataOffset),        // M
    TOVI_FIELD(EntryHeader, packedSize),        // N
    TOVI_FIELD(EntryHeader, originalSize),      // O
    TOVI_FIELD(EntryHeader, crc),               // P
    TOVI_FIELD(EntryHeader, modifiedTime),      // Q
    TOVI_FIELD(EntryHeader, attribute),         // R
    TOVI_FIELD(EntryHeader, osId),              // S
    TOVI_FIELD(EntryHeader, path),              // T
    TOVI_FIELD(Listing, entries),               // U
    TOVI_FIELD(Listing, packed),                // V
    TOVI_FIELD(Listing, original),              // W
    TOVI_FIELD(Listing, tally[kFailed]),        // X
    TOVI_FIELD(Listing, tally[kSkipped]),       // Y
    TOVI_FIELD(Listing, tally[kPassed]),        // Z
    TOVI_FIELD(Listing, archiveStart),          // [
};
#pragma GCC diagnostic pop
#undef TOVI_FIELD
// %r reads the original size behind the packed one.
static_assert(offsetof(EntryHeader, originalSize) == offsetof(EntryHeader, packedSize) + 8);
static_assert(sizeof(SfxSession) < 4096 && sizeof(EntryHeader) < 4096 && sizeof(Listing) < 4096);

// The listings' formats, one after the other (in print's syntax, below).
#define TOVI_LISTING_FORMATS(X)                                                                                      \
  X(JsonConfig,                                                                                                      \
    "{\"config\":{\"title\":\"%jA\",\"destination\":\"%jB\",\"destinationStored\":\"%jC\","                          \
    "\"useProgramFiles\":%bH,"                                                                                       \
    "\"shortcutTarget\":\"%jD\",\"startMenuOption\":%uE,\"desktopOption\":%uF,\"sendToOption\":%uG,"                 \
    "\"runAfterExtract\":\"%jI\",\"shortcutName\":\"%jJ\"}")                                                         \
  X(JsonNoConfig, "{\"config\":null")                                                                                \
  X(JsonEntries, ",\"archive_offset\":%u[,\"entries\":[")                                                            \
  X(TextConfig,                                                                                                      \
    "SFX configuration\n  title           : %sA\n  destination     : %sC%pH"                                         \
    "\n  resolved        : %sB\n  shortcut target : %sD\n  shortcut name   : %sJ\n  start menu      : %oE\n"         \
    "  desktop         : %oF\n  send to         : %oG\n  run after       : %sI\n\n")                                 \
  X(TextNoConfig, "SFX configuration\n  (none: title \"Tovi SFX\", extract into the current directory)\n\n")         \
  X(TextHead, "METHOD     PACKED   ORIGINAL  RATIO   CRC MODIFIED (UTC)      NAME\n")                                \
  /* The verdicts of a test, in their order. */                                                                      \
  X(TestOk, "%sT: OK\n")                                                                                             \
  X(TestSkipped, "%sT: skipped\n")                                                                                   \
  X(TestDamaged, "%sT: damaged\n")                                                                                   \
  X(TestCrcError, "%sT: CRC error\n")                                                                                \
  /* The comma goes before every entry but the first. */                                                             \
  X(JsonEntry,                                                                                                       \
    ",{\"method\":\"%jK\",\"level\":%uL,\"data_offset\":%uM,\"packed_size\":%uN,\"original_size\":%uO,"              \
    "\"crc\":%nP,\"mtime\":%dQ,\"attribute\":%uR,\"os_id\":%uS,\"path\":\"%jT\"")                                    \
  X(PathHex, ",\"path_hex\":\"%hT\"")                                                                                \
  X(MethodHex, ",\"method_hex\":\"%hK\"")                                                                            \
  X(JsonEntryEnd, "}")                                                                                               \
  X(TextEntry, "%6sK %10uN %10uO %6rN %5XP %TQ %sT\n")                                                               \
  X(JsonEnd, "]}\n")                                                                                                 \
  X(TextTotals, "%uU entries, %uV bytes packed, %uW bytes original\n")                                               \
  X(TestTotals, "%uU entries: %uZ OK, %uX failed, %uY skipped")                                                      \
  X(LineEnd, "\n")                                                                                                   \
  X(ArchiveDamaged, " (archive damaged)\n")

#define TOVI_NAME(name, text) name,
enum Format : uint8_t { TOVI_LISTING_FORMATS(TOVI_NAME) kFormatCount };
#undef TOVI_NAME
#define TOVI_TEXT(name, text) text "\0"
constexpr char kPlainFormats[] = TOVI_LISTING_FORMATS(TOVI_TEXT);
#undef TOVI_TEXT

// The formats packed: a piece of at least three bytes that was said before
// (a key, a label, a run of spaces) becomes two bytes, 0x80 | (length - 3)
// << 2 | distance >> 8 and the distance's low byte, which print reads as the
// piece `distance` bytes back. A piece is literal bytes (no directive),
// copied from bytes that stand as they are; the comma that the first entry
// skips stands as it is, and no byte of the packed formats is zero.
constexpr size_t kPlainSize = sizeof kPlainFormats;
constexpr size_t kMaxPiece = 34;
constexpr size_t kMaxDistance = 1023;

struct FormatPacking {
  char text[kPlainSize] = {};
  uint16_t at[kFormatCount] = {};  // where each format starts
  size_t size = 0;
};

consteval FormatPacking packFormats() {
  const char* plain = kPlainFormats;
  // Bytes inside a directive (behind its "%"), where no piece may start or end.
  bool inside[kPlainSize] = {};
  for (size_t i = 0; i + 1 < kPlainSize; ++i) {
    if (plain[i] != '%') continue;
    size_t k = i + 1;
    while (plain[k] >= '0' && plain[k] <= '9') inside[k++] = true;
    inside[k] = inside[k + 1] = true;  // the kind and the field
    i = k + 1;
  }
  FormatPacking packed;
  bool asIs[kPlainSize] = {};  // plain bytes that stand as they are
  size_t where[kPlainSize] = {};  // and their places in the packed text
  size_t q = 0;
  unsigned format = 0;
  bool first = true;
  for (size_t i = 0; i < kPlainSize;) {
    if (first && format < kFormatCount) packed.at[format] = static_cast<uint16_t>(q);
    size_t best = 0, bestDistance = 0;
    for (size_t j = 0; j < i && !(first && format == JsonEntry); ++j) {
      const size_t distance = q - where[j];
      if (!asIs[j] || distance > kMaxDistance || (distance & 0xFF) == 0) continue;
      size_t k = 0;
      while (k < kMaxPiece && asIs[j + k] && plain[j + k] == plain[i + k] && plain[i + k] != '\0' &&
             plain[i + k] != '%' && !inside[i + k]) {
        ++k;
      }
      if (k > best) {
        best = k;
        bestDistance = distance;
      }
    }
    if (best >= 3) {
      packed.text[q++] = static_cast<char>(0x80 | (best - 3) << 2 | bestDistance >> 8);
      packed.text[q++] = static_cast<char>(bestDistance & 0xFF);
      i += best;
      first = false;
      continue;
    }
    asIs[i] = true;
    where[i] = q;
    packed.text[q++] = plain[i];
    first = plain[i] == '\0';
    if (first) ++format;
    ++i;
  }
  packed.size = q;
  return packed;
}

// Bytes from 0x80 on begin a piece.
consteval bool plainAscii() {
  for (char c : kPlainFormats) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}
static_assert(plainAscii());

constexpr FormatPacking kPacking = packFormats();

// Only the packed bytes are kept in the program.
template <size_t N>
struct FormatText {
  char text[N];
};
constexpr FormatText<kPacking.size> trimmedFormats() {
  FormatText<kPacking.size> trimmed{};
  for (size_t i = 0; i < kPacking.size; ++i) trimmed.text[i] = kPacking.text[i];
  return trimmed;
}
constexpr FormatText<kPacking.size> kFormats = trimmedFormats();

// Where a format starts in kFormats: print takes this offset, so that a call
// names its format by a number rather than by an address (each address a
// relocation in the stub).
consteval uint32_t format(Format f) { return kPacking.at[f]; }

// A small printf of the listings' own: "%" [width] kind field, the field a
// letter of kFields read from `base`. Kinds: s an archive text shown on a
// terminal, j one inside a JSON string, h its bytes in hex; u unsigned and
// d signed (32-bit) decimal; X a CRC (4 hex digits, "-" when the entry has
// none), n one in decimal (null when it has none); o a shortcut option, b
// true or false, p " (under Program Files)" or nothing; r the ratio of the
// packed to the original size, T a time.
// A width left-aligns a text and right-aligns anything else. Bytes from 0x80
// on are the packing's pieces. `offset` says where the format starts (format()).
void print(Listing& l, uint32_t offset, const void* base) {
  for (const char* f = kFormats.text + offset; *f != '\0'; ++f) {
    // Every field but a name fits behind.
    if (l.used > sizeof l.buffer - 64) flush(l);
    const unsigned byte = static_cast<uint8_t>(*f);
    if (byte != '%') {
      // A byte as it is, or a piece of text said before.
      const bool piece = byte >= 0x80;
      put(l, piece ? f - ((byte & 3) << 8 | static_cast<uint8_t>(f[1])) : f, piece ? (byte >> 2 & 31) + 3 : 1);
      f += piece;
      continue;
    }
    ++f;
    unsigned width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + static_cast<unsigned>(*f++ - '0');
    const char kind = *f;
    const unsigned field = kFields[*++f - 'A'];
    const char* at = static_cast<const char*>(base) + (field >> 4);
    uint64_t v = 0;
    memcpy(&v, at, field & 15);
    const char* str = (field & 15) != 0 ? reinterpret_cast<const char*>(static_cast<uintptr_t>(v)) : at;
    const size_t start = l.used;
    char buffer[32];
    // A field is built backwards, in front of a terminator like the texts'.
    char* end = buffer + sizeof buffer - 1;
    *end = '\0';
    char* built = end;
    const char* p = nullptr;  // else a text as it is
    if (kind == 's' || kind == 'j') {
      l.lossy = text(l, str, kind == 'j');
    } else if (kind == 'h') {
      for (const char* b = str; *b != '\0'; ++b) {
        char pair[2];
        put(l, hexDigits(pair + 2, static_cast<uint8_t>(*b), 2, 'a'), 2);
      }
    } else if (kind == 'r') {
      if (uint64_t original = *reinterpret_cast<const uint64_t*>(at + 8)) {
        // packed / original in tenths of a percent, rounded half up;
        // beyond any real size (16 PiB, bit 54: bit 22 of the high word),
        // 1000 times the packed size must still fit.
        if (static_cast<uint32_t>((v | original) >> 32) >> 22) {
          v >>= 10;
          original >>= 10;
        }
        uint64_t rest;
        v = divide(v * 1000, original, rest);
        v += rest >= original - rest;
        // "12.3%": the digits, then the last one moved behind a point.
        built = digits(end - 2, v, 2);
        end[-1] = '%';
        end[-2] = end[-3];
        end[-3] = '.';
      } else {
        p = "-";
      }
    } else if (kind == 'T') {
      uint16_t calendar[8];
      platform::utcCalendar(static_cast<int32_t>(static_cast<uint32_t>(v)), calendar);
      // "2024-05-06 07:08:10" from its end, the day of the week left out.
      for (int i = 5; i > 0; --i) {
        built = digits(built, calendar[i + (i >= 2)], 2);
        *--built = " -- ::"[i];
      }
      built = digits(built, calendar[0], 4);
    } else if ((kind == 'X' || kind == 'n') && !static_cast<const EntryHeader*>(base)->hasCrc) {
      p = kind == 'n' ? "null" : "-";
    } else if (kind == 'X') {
      built = hexDigits(end, static_cast<uint32_t>(v), 4, 'A');
    } else if ((kind == 'o' && static_cast<uint32_t>(v) < 4) || kind == 'b' || kind == 'p') {
      p = kWords + kWordAt.at[static_cast<unsigned>(v) + (kind == 'b' ? 4 : kind == 'p' ? 6 : 0)];
    } else if (kind == 'd' && static_cast<int32_t>(static_cast<uint32_t>(v)) < 0) {
      built = digits(end, 0 - static_cast<uint32_t>(v));
      *--built = '-';
    } else {
      built = digits(end, v);
    }
    if (!p) p = built;
    const size_t length = strlen(p);
    // A text is written already: the spaces go behind it.
    for (size_t n = l.used - start + length; n < width; ++n) put(l, " ", 1);
    put(l, p, length);
  }
}

// How an entry tests: 0 OK, 1 skipped, 2 damaged, 3 CRC error (the first
// three its Tally).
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
  // The characters with a letter of their own: JSON names the first five, a
  // terminal the last four.
  for (unsigned i = json ? 0 : 2; i < (json ? 5u : 6u); ++i) {
    if (c == static_cast<uint8_t>("\"\\\n\r\t\x1b"[i])) {
      out[0] = '\\';
      out[1] = "\"\\nrte"[i];
      return 2;
    }
  }
  // C1 controls, which some terminals obey, and the bidirectional controls,
  // which reorder what follows them ("evil<U+202E>txt.exe" shows as
  // "evilexe.txt"): U+0080-009F, U+061C, U+200E-200F, U+202A-202E and
  // U+2066-2069.
  bool escaped = c < 0x20 || c == 0x7F;
  const int digitCount = escaped && !json ? 2 : 4;
  escaped = escaped || (!json && (c - 0x80 < 0x20 || c == 0x061C || c - 0x200E < 2 || c - 0x202A < 5 ||
                                  c - 0x2066 < 4));
  if (escaped) {
    out[0] = '\\';
    out[1] = "xu"[digitCount >> 2];
    hexDigits(out + 2 + digitCount, c, digitCount, 'a');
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
  l.archiveStart = archiveStart;
  if (l.mode == ListMode::Json) {
    print(l, config ? format(JsonConfig) : format(JsonNoConfig), &s);
    print(l, format(JsonEntries), &l);
  } else if (l.mode == ListMode::Text) {
    if (config) {
      print(l, format(TextConfig), &s);
    } else if (isSfx) {
      print(l, format(TextNoConfig), nullptr);
    }
    print(l, format(TextHead), nullptr);
  }
}

bool listEntry(Listing& l, SfxSession& s, const EntryHeader& h) {
  const int32_t method = findMethodIndex(h.methodId);
  ++l.entries;
  if (l.mode == ListMode::Test) {
    const unsigned verdict = testEntry(s, h, method);
    ++l.tally[verdict < 2 ? verdict : 2];
    static constexpr uint8_t kVerdicts[] = {0, format(TestSkipped) - format(TestOk),
                                            format(TestDamaged) - format(TestOk),
                                            format(TestCrcError) - format(TestOk)};
    print(l, format(TestOk) + kVerdicts[verdict], &h);
    return verdict == 0;
  }
  const bool sound = entrySizesSound(method, h.packedSize, h.originalSize);
  if (!sound) ++l.tally[kFailed];
  l.packed += h.packedSize;
  l.original += h.originalSize;
  if (l.mode == ListMode::Json) {
    print(l, format(JsonEntry) + (l.entries == 1), &h);
    // The raw bytes as well where the text could not show them.
    if (l.lossy) print(l, format(PathHex), &h);
    bool plainMethod = true;
    for (const char* p = h.methodId; *p != '\0'; ++p) plainMethod = plainMethod && *p >= 0x20 && *p < 0x7F;
    if (!plainMethod) print(l, format(MethodHex), &h);
    print(l, format(JsonEntryEnd), nullptr);
  } else {
    print(l, format(TextEntry), &h);
  }
  return sound;
}

[[gnu::noinline]] bool endListing(Listing& l, bool walkEnded) {
  const bool clean = walkEnded && (l.tally[kFailed] | l.tally[kSkipped]) == 0;
  // The totals' format of each mode, in ListMode's order.
  static constexpr uint16_t kTotals[] = {format(TextTotals), format(JsonEnd), format(TestTotals)};
  print(l, kTotals[static_cast<uint8_t>(l.mode)], &l);
  if (l.mode == ListMode::Test) print(l, walkEnded ? format(LineEnd) : format(ArchiveDamaged), nullptr);
  flush(l);
  return clean;
}

}  // namespace tovi
