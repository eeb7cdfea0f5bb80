// Static Huffman decoder (-lh4- to -lh7-) on arbitrary packed data.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t kMethods[] = {tovi::kLh4, tovi::kLh5, tovi::kLh6, tovi::kLh7};
  tovi::fuzz::decodeOne(data, size, kMethods, 4);
  return 0;
}
