// Static Huffman decoder (-lh4- to -lh7-) on arbitrary packed data, decoded
// twice: through the fast stretch where it can run and through the careful
// step alone. Both must end the entry alike, with the same CRC.
#include <cstdlib>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t kMethods[] = {tovi::kLh4, tovi::kLh5, tovi::kLh6, tovi::kLh7};
  const tovi::DecodeOutcome fast = tovi::fuzz::decodeOne(data, size, kMethods, 4);
  const tovi::DecodeOutcome careful = tovi::fuzz::decodeOne(data, size, kMethods, 4, true);
  if (fast.result != careful.result || fast.crc != careful.crc) abort();
  return 0;
}
