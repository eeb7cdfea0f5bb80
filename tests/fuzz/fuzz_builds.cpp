// Every compressed method on arbitrary packed data (input layout in
// fuzz_support.h), decoded by the tool's build of the decoders and by the
// stub's compact build. Whoever checks an archive with the tool must see what
// the stub writes: any difference in the result, the bytes or the CRC aborts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_decode.h"

BuildDecoded decodeWithToolBuild(const uint8_t* data, size_t size) { return tovi::fuzz::decodeInBuild(data, size); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BuildDecoded tool = decodeWithToolBuild(data, size);
  BuildDecoded compact = decodeWithCompactBuild(data, size);
  const bool same = tool.result == compact.result && tool.crc == compact.crc && tool.length == compact.length &&
                    (tool.length == 0 || memcmp(tool.bytes, compact.bytes, tool.length) == 0);
  if (!same) {
    fprintf(stderr, "tool build: result %d, CRC %04X, %zu bytes; compact build: result %d, CRC %04X, %zu bytes\n",
            tool.result, tool.crc, tool.length, compact.result, compact.crc, compact.length);
    for (size_t i = 0; i < tool.length && i < compact.length; ++i) {
      if (tool.bytes[i] != compact.bytes[i]) {
        fprintf(stderr, "first difference at byte %zu\n", i);
        break;
      }
    }
    abort();
  }
  free(tool.bytes);
  free(compact.bytes);
  return 0;
}
