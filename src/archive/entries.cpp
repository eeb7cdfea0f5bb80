#include "archive/entries.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tovi {

// A block of kept entries; a new one is started where the next entry's whole
// header would not fit, so that each kept entry is read in place as an
// EntryHeader, its bytes behind the path unused.
struct EntryBlock {
  static constexpr uint32_t kBytes = 64 * 1024 - 16;
  EntryBlock* next;
  uint32_t used;
  alignas(EntryHeader) uint8_t bytes[kBytes];
};

namespace {

constexpr size_t kBeforePath = offsetof(EntryHeader, path);

// What an entry takes in its block: the header up to the end of its path,
// rounded up to keep the next one aligned. Never more than the whole header.
uint32_t keptLength(const char* path) {
  constexpr size_t kAlign = alignof(EntryHeader);
  return static_cast<uint32_t>((kBeforePath + strlen(path) + 1 + kAlign - 1) & ~(kAlign - 1));
}

}  // namespace

bool readEntries(FILE* file, EntryList& list) {
  uint8_t* buffer = static_cast<uint8_t*>(malloc(kMaxHeaderLength));
  if (!buffer) return false;
  const WalkInput input{file, buffer};
  list.walk = walkFromHere(file);
  EntryBlock** tail = &list.first;
  EntryBlock* block = nullptr;
  bool kept = true;
  for (;;) {
    // Each header is read straight into its place in a block.
    if (!block || sizeof(EntryHeader) > EntryBlock::kBytes - block->used) {
      block = static_cast<EntryBlock*>(malloc(sizeof(EntryBlock)));
      if (!block) {
        kept = false;
        break;
      }
      block->next = nullptr;
      block->used = 0;
      *tail = block;
      tail = &block->next;
    }
    EntryHeader& h = *reinterpret_cast<EntryHeader*>(block->bytes + block->used);
    if (!nextEntry(input, list.walk, h)) break;
    block->used += keptLength(h.path);
    list.originalTotal += h.originalSize;
  }
  free(buffer);
  return kept;
}

const EntryHeader* nextKeptEntry(EntryCursor& cursor) {
  while (cursor.block && cursor.at >= cursor.block->used) {
    cursor.block = cursor.block->next;
    cursor.at = 0;
  }
  if (!cursor.block) return nullptr;
  const EntryHeader* kept = reinterpret_cast<const EntryHeader*>(cursor.block->bytes + cursor.at);
  cursor.at += keptLength(kept->path);
  return kept;
}

void freeEntries(EntryList& list) {
  while (list.first) {
    EntryBlock* next = list.first->next;
    free(list.first);
    list.first = next;
  }
}

}  // namespace tovi
