// The -lh1-, -lh2- and -lh3- decoders on arbitrary packed data (input layout
// in fuzz_support.h). -lh5- is the fourth choice: the shared decoder context
// then carries its tables and branch nodes into the old methods' entries, as
// a run over a mixed archive does.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t kMethods[] = {tovi::kLh1, tovi::kLh2, tovi::kLh3, tovi::kLh5};
  tovi::fuzz::decodeOne(data, size, kMethods, 4);
  return 0;
}
