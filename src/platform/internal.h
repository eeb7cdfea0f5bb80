// What the two sides of the platform layer and its portable pieces
// (temporary.cpp) give each other. Not for use outside src/platform.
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

// Every temporary name, the extraction's and the tool's outputs', follows one
// rule: "~" STEM PROCESSID "-" NUMBER ".tmp", NUMBER counting up through the
// process, so two runs never pick the same name. Each creation is
// exclusive, and a name in use is passed over for the next one, at most
// kTemporaryTries times.
constexpr unsigned kTemporaryTries = 100;
// Units a leaf takes beyond its stem: "~", two numbers of up to 20 digits,
// "-", ".tmp" and a terminator.
constexpr size_t kTemporaryLeafExtra = 1 + 20 + 1 + 20 + 4 + 1;

// The next NUMBER (temporary.cpp).
unsigned long nextTemporaryNumber();

template <class Char>
Char* appendDecimal(Char* out, unsigned long v) {
  // Its length first, then the digits from the last one back: no buffer to
  // turn round.
  for (unsigned long rest = v; rest >= 10; rest /= 10) ++out;
  Char* const end = out + 1;
  do {
    *out-- = static_cast<Char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

// Writes the next temporary leaf name for `stem` (narrow or wide) to `out`,
// which holds stemLength + kTemporaryLeafExtra units; its length.
template <class Char>
size_t temporaryLeaf(const Char* stem, size_t stemLength, Char* out) {
  Char* const start = out;
  *out++ = static_cast<Char>('~');
  for (size_t i = 0; i < stemLength; ++i) *out++ = stem[i];
  out = appendDecimal(out, processId());
  *out++ = static_cast<Char>('-');
  out = appendDecimal(out, nextTemporaryNumber());
  // Unit by unit, which the compiler stores as immediate values, where a
  // loop over a constant string copied it from read-only data.
  out[0] = static_cast<Char>('.');
  out[1] = static_cast<Char>('t');
  out[2] = static_cast<Char>('m');
  out[3] = static_cast<Char>('p');
  out[4] = Char{};
  return static_cast<size_t>(out - start) + 4;
}

}  // namespace tovi::platform::detail
