// Unique temporary names (the rule is in platform/internal.h), shared by
// both sides of the platform layer, and the extraction's temporary files
// beside a target. Every creation is exclusive, so a name in use (a file the
// user keeps, a link) is passed over, never touched.
#include <atomic>
#include <cstring>

#include "platform/internal.h"
#include "platform/platform.h"

namespace tovi::platform {
namespace {

// The folder part of `target` (up to and including its last "/" or "\"),
// then the name; the name alone (the current directory) when the two would
// not fit. False when not even that fits.
bool besideTarget(const char* target, const char* leaf, size_t leafLength, char* out, size_t size) {
  size_t dir = 0;
  for (size_t i = 0; target[i] != '\0'; ++i) {
    // A two-byte character's trail byte may be 0x5C; "/" never is one.
    if (target[i] == '/') dir = i + 1;
  }
  if (dir + leafLength + 1 > size) dir = 0;
  if (leafLength + 1 > size) return false;
  memcpy(out, target, dir);
  memcpy(out + dir, leaf, leafLength + 1);
  return true;
}

}  // namespace

namespace detail {

unsigned long nextTemporaryNumber() {
  // One read-modify-write of the counter: safe from any thread, and one
  // reference to it in the code.
  static std::atomic<unsigned long> number{0};
  return number.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

FILE* createTemporary(const char* target, char* temp, size_t size) {
  static constexpr char kStem[] = "tovisfx";
  for (unsigned n = 0; n < detail::kTemporaryTries; ++n) {
    char leaf[sizeof kStem + detail::kTemporaryLeafExtra];
    const size_t leafLength = detail::temporaryLeaf(kStem, sizeof kStem - 1, leaf);
    if (!besideTarget(target, leaf, leafLength, temp, size)) return nullptr;
    bool taken = false;
    FILE* f = detail::createNewFile(temp, &taken);
    if (f || !taken) return f;
  }
  return nullptr;
}

}  // namespace tovi::platform
