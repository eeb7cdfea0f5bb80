// Where an SFX file's configuration block starts: behind the stub's image,
// at the end of its last section in the file rounded up to kLayoutAlignment.
// The stub reads this from its own headers and the tool from the file's, so
// that a stub of any length finds its block and any build reads an SFX file
// made by another. A signature appended by Authenticode lies outside every
// section and leaves the offset as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovi {

constexpr uint32_t kLayoutAlignment = 512;

// The end of the last section's data in the file, from the PE headers at the
// start of `image` (`size` bytes of the file or of the mapped image); 0 when
// they are not whole PE headers.
uint32_t imageFileEnd(const uint8_t* image, size_t size);

// The configuration block's offset behind an image ending at `end`.
constexpr uint32_t configOffsetAfter(uint32_t end) {
  return (end + (kLayoutAlignment - 1)) & ~(kLayoutAlignment - 1);
}

}  // namespace tovi
