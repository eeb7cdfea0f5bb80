// The entries of an archive, read once per run: one walk through the headers
// keeps every entry, and the sum of their original sizes is the progress
// total before the first entry is extracted. No allocating container (the
// stub has none): the entries lie in a chain of fixed blocks, each entry's
// header cut behind its path, so the memory grows with the archive's
// headers and running out of it ends the walk plainly.
#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/header.h"

namespace tovi {

struct EntryBlock;

struct EntryList {
  EntryBlock* first = nullptr;
  StackU64 originalTotal = 0;  // the entries' original sizes added up
  EntryWalk walk;              // how the walk ended (status, offset of that header)
};

// Walks the archive from where `file` stands and keeps every entry it reads.
// false when memory ran out (the list is still to be freed).
bool readEntries(FILE* file, EntryList& list);

// The next kept entry, in the archive's order, in place in its block (its
// fields and its path up to the terminator); null after the last.
struct EntryCursor {
  const EntryBlock* block;
  uint32_t at;
};
const EntryHeader* nextKeptEntry(EntryCursor& cursor);

void freeEntries(EntryList& list);

}  // namespace tovi
