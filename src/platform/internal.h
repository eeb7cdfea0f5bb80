// What the two sides of the platform layer give the portable pieces of it
// (temporary.cpp). Not for use outside src/platform.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tovi::platform::detail {

// Creates `path` as a new file for writing, exclusively and without
// following a link, neither on the way nor at the name itself. Null on
// failure; *taken tells whether the name was already in use (another name
// may then do).
FILE* createNewFile(const char* path, bool* taken);

// This process's id, for names no other process picks.
unsigned long processId();

}  // namespace tovi::platform::detail
