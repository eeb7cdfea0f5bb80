#include "tool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sfx/listing.h"
#include "archive/messages.h"
#include "platform/platform.h"
#include "sfx/layout.h"

namespace tovi::tool {

int usage(const char* message) {
  fprintf(stderr, "tovisfx: %s\n", message);
  return kUsage;
}

bool parseOverwrite(const char* text, Overwrite& policy) {
  static const char* const kNames[] = {"always", "skip", "newer"};
  for (uint8_t i = 0; i < 3; ++i) {
    if (strcmp(text, kNames[i]) == 0) {
      policy = static_cast<Overwrite>(i);
      return true;
    }
  }
  return false;
}

int parseArchiveArgs(int argc, char** argv, const char* usageText, ArchiveArgs& args,
                     const std::function<Option(int& i)>& own) {
  for (int i = 1; i < argc; ++i) {
    const Option taken = own ? own(i) : Option::NotOwn;
    if (taken == Option::Bad) return usage(usageText);
    if (taken == Option::Taken) continue;
    if (strcmp(argv[i], "--offset") == 0) {
      if (++i >= argc || !parseNumber(argv[i], args.offset)) return usage(usageText);
    } else if (strcmp(argv[i], "--help") == 0) {
      puts(usageText);
      return kOk;
    } else if (argv[i][0] == '-' || args.file) {
      return usage(usageText);
    } else {
      args.file = argv[i];
    }
  }
  if (!args.file) return usage(usageText);
  return -1;
}

std::string walkEndText(HeaderStatus status, uint64_t offset) {
  return std::string(headerStatusText(status)) + " (header at offset " + std::to_string(offset) + ")";
}

bool walkEntries(SfxSession& session, const char* file, const std::function<void(const EntryHeader&)>& visit,
                 unsigned& count) {
  count = 0;
  uint8_t buffer[kMaxHeaderLength];
  const WalkInput input{session.archiveFile, buffer};
  EntryWalk walk = walkFromHere(session.archiveFile);
  EntryHeader h;
  while (nextEntry(input, walk, h)) {
    ++count;
    visit(h);
  }
  if (isUnknownShape(walk.status)) {
    fprintf(stderr, "tovisfx: %s: unknown header after %u %s: %s\n", file, count, count == 1 ? "entry" : "entries",
            walkEndText(walk.status, walk.headerOffset).c_str());
  } else if (walk.status != HeaderStatus::End) {
    fprintf(stderr, "tovisfx: %s: the archive is damaged after %u %s: %s\n", file, count,
            count == 1 ? "entry" : "entries",
            walkEndText(walk.status, walk.headerOffset).c_str());
  }
  return walk.status == HeaderStatus::End;
}

bool parseNumber(const char* text, int64_t& value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = strtoll(text, &end, 0);
  if (errno != 0 || *end != '\0' || v < 0) return false;
  value = v;
  return true;
}

namespace {

// The first multiple of kLayoutAlignment from `from` on that begins a block
// holding a byte other than zero, or -1 at the end of the file.
int64_t behindZeroPadding(FILE* f, int64_t from) {
  int64_t at = platform::seekFile(f, static_cast<uint64_t>(from)) ? from : -1;
  uint8_t block[kLayoutAlignment];
  while (at >= 0) {
    const size_t got = fread(block, 1, sizeof block, f);
    if (got == 0) {
      at = -1;
    } else if (std::any_of(block, block + got, [](uint8_t b) { return b != 0; })) {
      break;
    } else {
      at += static_cast<int64_t>(got);
    }
  }
  return at;
}

// What stands where an archive should start: a header (sound or damaged, the
// walk will tell), the end mark of an empty archive as the file's last byte,
// or neither. The file is left where it was.
struct ArchiveStart {
  bool headerLike = false;
  bool emptyArchive = false;
};
ArchiveStart lookAtArchiveStart(FILE* f) {
  ArchiveStart start;
  uint8_t next[7] = {};
  uint64_t at = 0;
  if (!platform::tellFile(f, at)) return start;
  const size_t peeked = fread(next, 1, sizeof next, f);
  platform::seekFile(f, at);
  start.headerLike = peeked == sizeof next && next[2] == '-' && next[6] == '-';
  start.emptyArchive = peeked == 1 && next[0] == 0;
  return start;
}

}  // namespace

bool openArchive(SfxSession& session, const char* path, int64_t offset, bool* isSfx, int64_t* foreignStart) {
  if (foreignStart) *foreignStart = -1;
  session.englishTexts = !platform::userReadsJapanese();
  // A directory or a device would read as an empty archive.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    fprintf(stderr, "tovisfx: %s: %s\n", path, ec ? ec.message().c_str() : "not a regular file");
    return false;
  }
  // Opened once: every look below goes through this one stream, which the
  // session then keeps. The tool names files as the local system does; only
  // entry names are Shift_JIS.
  FILE* const file = fopen(path, "rb");
  if (!file) {
    fprintf(stderr, "tovisfx: cannot open %s: %s\n", path, strerror(errno));
    return false;
  }
  copyText(session.modulePath, sizeof session.modulePath, path);
  // Enough for the PE headers, which say where the stub's image ends.
  uint8_t head[4096] = {};
  const size_t got = fread(head, 1, sizeof head, file);
  // A plain archive starts at the file's start.
  platform::seekFile(file, 0);
  const bool sfx = got >= 2 && head[0] == 'M' && head[1] == 'Z';
  if (isSfx) *isSfx = sfx;
  // The block of an SFX file lies behind the stub's image, where its PE
  // headers say the last section ends. Earlier builds padded their images
  // with zeros without saying so: their block follows that padding (and
  // stands at the constant, where the last of them laid it).
  int64_t configOffset = sfx ? int64_t{kConfigOffset} : -1;
  if (offset >= 0) configOffset = offset;
  const uint32_t imageEnd = sfx && offset < 0 ? imageFileEnd(head, got) : 0;
  if (imageEnd != 0) {
    const int64_t behindImage = configOffsetAfter(imageEnd);
    for (const int64_t at : {behindImage, behindZeroPadding(file, behindImage)}) {
      if (at < 0 || at == int64_t{kConfigOffset}) continue;
      SfxSession probe;
      bool found = openSfxStream(probe, file, at);
      if (found) {
        const ArchiveStart start = lookAtArchiveStart(file);
        found = start.headerLike || start.emptyArchive;
      }
      probe.archiveFile = nullptr;  // the stream stays open for the session
      destroySession(probe);
      if (found) {
        configOffset = at;
        break;
      }
    }
  }
  const bool opened = openSfxStream(session, file, configOffset);
  if (offset < 0 && !(opened && lookAtArchiveStart(file).headerLike)) {
    // Not our own layout with an entry behind the block, nor a plain
    // archive (an empty one included): another maker's self-extractor?
    // Our own SFX with an empty archive finds nothing and stays as it is.
    const bool plain = !sfx && (got == 0 || head[0] == 0);
    uint64_t here = 0;
    const int64_t start = plain || !platform::tellFile(file, here) ? -1 : findArchiveStart(file);
    // Nothing found: the walk goes where it stood and reports what it finds.
    if (start < 0) platform::seekFile(file, here);
    if (start >= 0) {
      // The configuration read (or half read) above is not this file's.
      session.archiveFile = nullptr;
      destroySession(session);
      if (!openSfxStream(session, file, -1) || !platform::seekFile(file, static_cast<uint64_t>(start))) {
        fprintf(stderr, "tovisfx: cannot read %s: %s\n", path, strerror(errno));
        return false;
      }
      if (isSfx) *isSfx = false;
      if (foreignStart) *foreignStart = start;
      return true;
    }
  }
  if (!opened) {
    fprintf(stderr, "tovisfx: %s: the configuration block at offset %lld is unreadable\n", path,
            static_cast<long long>(configOffset));
    return false;
  }
  return true;
}

std::string sjisToUtf8(const char* sjis) {
  size_t n = strlen(sjis);
  std::string out(n * 3 + 1, '\0');
  size_t written = platform::sjisToUtf8(sjis, n, out.data(), out.size());
  out.resize(written);
  return out;
}

namespace {

// Length of the valid UTF-8 sequence at s[i] (0: not valid there).
size_t utf8Length(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and what lies beyond U+10FFFF.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

}  // namespace

std::string shownText(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = utf8Length(s, i);
    char shown[8];
    if (n == 0) {
      // A byte that is no character.
      snprintf(shown, sizeof shown, "\\x%02x", c);
      out += shown;
      continue;
    }
    uint32_t cp = n == 1 ? c : c & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    out.append(shown, escapeCodePoint(cp, false, shown));
    i += n - 1;
  }
  return out;
}

std::string shownName(const char* sjis) { return shownText(sjisToUtf8(sjis)); }

void standardOutput(const char* utf8, size_t length) { fwrite(utf8, 1, length, stdout); }

}  // namespace tovi::tool
