// Finding the archive inside a file of another maker: a self-extractor whose
// image has another length, or an executable of another platform.
#include <cstring>
#include <vector>

#include "archive/header.h"
#include "decode/decode.h"
#include "tool.h"

namespace tovi::tool {
namespace {

// Level 0 and 1: byte 1 is the sum of the header bytes 2 to S + 1.
bool checksumFits(const uint8_t* header) {
  const uint32_t S = header[0];
  uint32_t sum = 0;
  for (uint32_t i = 2; i < S + 2; ++i) sum += header[i];
  return (sum & 0xFF) == header[1];
}

// Level 2: a header-CRC extended header (type 0), when there is one, holds
// the CRC-16 of the whole header with its own two bytes taken as 0.
bool headerCrcFits(uint8_t* header) {
  const uint32_t length = header[0] | (static_cast<uint32_t>(header[1]) << 8);
  uint32_t at = 24;
  for (;;) {
    const uint32_t size = header[at] | (static_cast<uint32_t>(header[at + 1]) << 8);
    if (size == 0) return true;
    at += 2;
    if (size < 3 || size > length - at) return true;  // the reader took it; nothing to compare
    if (header[at] == 0 && size == 5) {
      const uint16_t stored = static_cast<uint16_t>(header[at + 1] | (header[at + 2] << 8));
      header[at + 1] = header[at + 2] = 0;
      const bool fits = updateCrc(0, header, length) == stored;
      header[at + 1] = static_cast<uint8_t>(stored);
      header[at + 2] = static_cast<uint8_t>(stored >> 8);
      return fits;
    }
    at += size - 2;
  }
}

}  // namespace

bool headerIsValidAt(SfxSession& session, long offset) {
  if (fseek(session.archiveFile, offset, SEEK_SET) != 0) return false;
  EntryHeader h;
  HeaderStatus status = HeaderStatus::End;
  // The reader checks the level, the lengths and that the packed data lies
  // within the file.
  bool valid = readEntryHeader(session, h, &status, true) && findMethodIndex(h.methodId) < kMethodCount &&
               (h.level == 2 ? headerCrcFits(session.headerBuffer) : checksumFits(session.headerBuffer));
  fseek(session.archiveFile, offset, SEEK_SET);
  return valid;
}

long findArchiveStart(SfxSession& session, const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  // Candidates are where a method id "-l??-" stands at offset 2; each is
  // checked by reading the header there.
  constexpr size_t kChunk = 1 << 16;
  std::vector<uint8_t> buf(kChunk + 8);
  long base = 0;
  size_t have = 0;
  long found = -1;
  for (;;) {
    const size_t got = fread(buf.data() + have, 1, kChunk, f);
    have += got;
    const bool last = got == 0;
    const size_t limit = last ? have : (have > 7 ? have - 7 : 0);
    size_t i = 0;
    for (; i < limit && found < 0; ++i) {
      if (i + 7 > have) break;
      if (buf[i + 2] == '-' && buf[i + 3] == 'l' && buf[i + 6] == '-' && headerIsValidAt(session, base + static_cast<long>(i))) {
        found = base + static_cast<long>(i);
      }
    }
    if (found >= 0 || last) break;
    // Keep the last bytes, which may begin a candidate.
    memmove(buf.data(), buf.data() + i, have - i);
    base += static_cast<long>(i);
    have -= i;
  }
  fclose(f);
  return found;
}

}  // namespace tovi::tool
