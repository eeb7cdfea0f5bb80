#include "archive/entries.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tovi {

// A block of kept entries; a new one is started where the next entry does
// not fit.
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
  EntryHeader h;
  bool kept = true;
  while (nextEntry(input, list.walk, h)) {
    const uint32_t length = keptLength(h.path);
    if (!block || length > EntryBlock::kBytes - block->used) {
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
    memcpy(block->bytes + block->used, &h, length);
    block->used += length;
    list.originalTotal += h.originalSize;
  }
  free(buffer);
  return kept;
}

bool nextKeptEntry(EntryCursor& cursor, EntryHeader& header) {
  while (cursor.block && cursor.at >= cursor.block->used) {
    cursor.block = cursor.block->next;
    cursor.at = 0;
  }
  if (!cursor.block) return false;
  const uint8_t* kept = cursor.block->bytes + cursor.at;
  const uint32_t length = keptLength(reinterpret_cast<const char*>(kept + kBeforePath));
  memcpy(&header, kept, length);
  cursor.at += length;
  return true;
}

void freeEntries(EntryList& list) {
  while (list.first) {
    EntryBlock* next = list.first->next;
    free(list.first);
    list.first = next;
  }
}

}  // namespace tovi
