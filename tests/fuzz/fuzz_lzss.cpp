// LZSS decoders (-lzs-, -lz5-) on arbitrary packed data.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t kMethods[] = {tovi::kLzs, tovi::kLz5};
  tovi::fuzz::decodeOne(data, size, kMethods, 2);
  return 0;
}
