// The compact build's half of fuzz_builds, compiled with the compact core
// under the namespace tovi_compact (tests/fuzz/CMakeLists.txt).
#include "build_decode.h"

BuildDecoded decodeWithCompactBuild(const uint8_t* data, size_t size) {
  return tovi::fuzz::decodeInBuild(data, size);
}
