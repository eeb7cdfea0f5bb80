// The name conversions that need no operating system: each side of the
// platform layer brings its own code page 932 conversion (utf8ToArchive),
// and what is built on it lives here once.
#include "base/text.h"
#include "platform/platform.h"

namespace tovi::platform {

#if !defined(TOVI_COMPACT)
bool utf8ToSjis(const char* utf8, size_t length, char* out, size_t size, size_t* written) {
  size_t n = 0;
  // Plain Shift_JIS only: an escaped unit stands for a character it lacks.
  if (!utf8ToArchive(utf8, length, out, size, &n) || plainRunLength(out, n) != n) {
    if (size > 0) out[0] = '\0';
    if (written) *written = 0;
    return false;
  }
  if (written) *written = n;
  return true;
}
#endif

}  // namespace tovi::platform
