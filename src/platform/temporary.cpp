// Unique temporary names beside a target, shared by both sides of the
// platform layer. The name holds the process id and a running number, so
// two runs never pick the same one, and every creation is exclusive, so a
// name in use (a file the user keeps, a link) is passed over, never touched.
#include <cstring>

#include "platform/internal.h"
#include "platform/platform.h"

namespace tovi::platform {
namespace {

constexpr char kPrefix[] = "~tovisfx";
constexpr char kSuffix[] = ".tmp";
// Names tried before giving up; each taken name costs one failed open.
constexpr unsigned kTries = 100;

unsigned long runningNumber = 0;

// Appends the decimal digits of v at `out`; returns the end.
char* appendNumber(char* out, unsigned long v) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

// The folder part of `target` (up to and including its last "/" or "\"),
// then the name; the name alone (the current directory) when the two would
// not fit. False when not even that fits.
bool besideTarget(const char* target, const char* leaf, char* out, size_t size) {
  size_t dir = 0;
  for (size_t i = 0; target[i] != '\0'; ++i) {
    // A two-byte character's trail byte may be 0x5C; "/" never is one.
    if (target[i] == '/') dir = i + 1;
  }
  const size_t leafLength = strlen(leaf);
  if (dir + leafLength + 1 > size) dir = 0;
  if (leafLength + 1 > size) return false;
  memcpy(out, target, dir);
  memcpy(out + dir, leaf, leafLength + 1);
  return true;
}

}  // namespace

FILE* createTemporary(const char* target, char* temp, size_t size) {
  const unsigned long pid = detail::processId();
  for (unsigned n = 0; n < kTries; ++n) {
    char leaf[48];
    char* p = leaf;
    memcpy(p, kPrefix, sizeof kPrefix - 1);
    p = appendNumber(p + sizeof kPrefix - 1, pid);
    *p++ = '-';
    p = appendNumber(p, runningNumber++);
    memcpy(p, kSuffix, sizeof kSuffix);
    if (!besideTarget(target, leaf, temp, size)) return nullptr;
    bool taken = false;
    FILE* f = detail::createNewFile(temp, &taken);
    if (f || !taken) return f;
  }
  return nullptr;
}

}  // namespace tovi::platform
