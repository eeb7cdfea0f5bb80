// The entry-path rules on any name bytes. After sanitizeEntryPath the path
// is no longer than before (it never leaves its buffer), is made of the
// input's own bytes in their order, starts with no separator and holds no
// "." or ".." component. A path that isContainedPath then accepts is not
// absolute, has no drive prefix, has no "." or ".." component under either
// separator, and is left as it is by sanitizing it again.
//
// Sanitizing is not idempotent in general: "./C:x" becomes "C:x", whose
// drive prefix only a second pass would strip; isContainedPath refuses it,
// so such a name is skipped, never written.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive/paths.h"

namespace {

bool isDots(const char* begin, const char* end) {
  const size_t n = static_cast<size_t>(end - begin);
  return (n == 1 && begin[0] == '.') || (n == 2 && begin[0] == '.' && begin[1] == '.');
}

// Whether any component between the given separators is "." or "..".
bool hasDotComponent(const char* path, char a, char b) {
  const char* begin = path;
  for (const char* p = path;; ++p) {
    if (*p == '\0' || *p == a || *p == b) {
      if (isDots(begin, p)) return true;
      if (*p == '\0') return false;
      begin = p + 1;
    }
  }
}

// Whether `sub` can be had by dropping bytes of `whole`.
bool isSubsequence(const char* sub, const char* whole) {
  for (; *sub != '\0'; ++sub) {
    while (*whole != '\0' && *whole != *sub) ++whole;
    if (*whole == '\0') return false;
    ++whole;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1024) return 0;
  // The first byte picks the separator the rules run with; the rest, up to
  // a zero byte, is the name.
  const char separator = (data[0] & 1) ? '\\' : '/';
  size_t length = 0;
  while (1 + length < size && data[1 + length] != 0) ++length;
  // Exactly as long as the name: the sanitizer must stay inside it.
  char* original = static_cast<char*>(malloc(length + 1));
  char* path = static_cast<char*>(malloc(length + 1));
  memcpy(original, data + 1, length);
  original[length] = '\0';
  memcpy(path, original, length + 1);

  tovi::sanitizeEntryPath(path, separator);
  if (strlen(path) > length) abort();
  if (!isSubsequence(path, original)) abort();
  if (path[0] == separator) abort();
  if (hasDotComponent(path, separator, separator)) abort();

  if (tovi::isContainedPath(path)) {
    if (path[0] == '/' || path[0] == '\\') abort();
    if (path[0] != '\0' && path[1] == ':') abort();
    if (hasDotComponent(path, '/', '\\')) abort();
    char* again = static_cast<char*>(malloc(strlen(path) + 1));
    memcpy(again, path, strlen(path) + 1);
    tovi::sanitizeEntryPath(again, separator);
    if (strcmp(again, path) != 0) abort();
    free(again);
  }
  free(path);
  free(original);
  return 0;
}
