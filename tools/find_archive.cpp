// Finding the archive inside a file of another maker: a self-extractor whose
// image has another length, or an executable of another platform.
#include <cstring>
#include <vector>

#include "archive/header.h"
#include "decode/decode.h"
#include "tool.h"

namespace tovi::tool {

bool headerIsValidIn(const uint8_t* bytes, size_t length, uint64_t offset, uint64_t fileSize) {
  EntryHeader h;
  uint32_t headerLength = 0;
  if (length > kMaxHeaderLength) length = kMaxHeaderLength;
  if (parseEntryHeader(bytes, length, h, headerLength) != HeaderStatus::Entry) return false;
  if (h.level > 3 || findMethodIndex(h.methodId) >= kMethodCount) return false;
  if (checkHeaderSum(bytes, h) != HeaderStatus::Entry) return false;
  const uint64_t dataOffset = offset + headerLength;
  return dataOffset <= fileSize && h.packedSize <= fileSize - dataOffset;
}

int64_t findArchiveStart(FILE* f) {
  uint64_t fileSize = 0;
  if (!platform::fileLength(f, fileSize)) fileSize = 0;
  if (!platform::seekFile(f, 0)) return -1;
  // The file goes through a buffer once. A candidate is where a method id
  // "-l??-" stands at offset 2; it is checked from the bytes in the buffer,
  // which hold its whole header (kMaxHeaderLength bytes, or up to the end).
  constexpr size_t kChunk = 1 << 20;
  std::vector<uint8_t> buf(kChunk + kMaxHeaderLength);
  uint64_t base = 0;  // file offset of buf[0]
  size_t have = 0;
  int64_t found = -1;
  for (;;) {
    const size_t got = fread(buf.data() + have, 1, buf.size() - have, f);
    have += got;
    const bool last = got == 0 || base + have >= fileSize;
    // Candidates whose header is all in the buffer; at the end every one.
    const size_t limit = last ? have : have - kMaxHeaderLength;
    const uint8_t* const start = buf.data();
    const size_t scanEnd = limit + 2 < have ? limit + 2 : have;  // where a candidate's first '-' can stand
    for (size_t i = 0; i + 7 <= have && i < limit;) {
      const void* dash = memchr(start + i + 2, '-', scanEnd - (i + 2));
      if (!dash) break;
      i = static_cast<size_t>(static_cast<const uint8_t*>(dash) - start) - 2;
      if (i >= limit || i + 7 > have) break;
      if (start[i + 3] == 'l' && start[i + 6] == '-' && headerIsValidIn(start + i, have - i, base + i, fileSize)) {
        found = static_cast<int64_t>(base + i);
        break;
      }
      ++i;
    }
    if (found >= 0 || last) break;
    memmove(buf.data(), buf.data() + limit, have - limit);
    base += limit;
    have -= limit;
  }
  return found;
}

}  // namespace tovi::tool
