// Finding the archive inside a file of another maker: a self-extractor whose
// image has another length, or an executable of another platform.
#include <cstring>
#include <vector>

#include "archive/header.h"
#include "decode/decode.h"
#include "tool.h"

namespace tovi::tool {
bool headerIsValidAt(SfxSession& session, long offset) {
  // A strict walk of one step checks the level, the lengths, the header
  // checksum or CRC and that the packed data lie within the file.
  EntryWalk walk;
  walk.next = offset;
  walk.quiet = true;
  walk.strict = true;
  EntryHeader h;
  const bool valid = nextEntry(session, walk, h) && findMethodIndex(h.methodId) < kMethodCount;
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
