// The two builds of the decoders side by side in fuzz_builds: the tool's
// (the core as the fuzz targets link it) and the stub's compact one, compiled
// again with its namespace renamed (compact_build.cpp). Only plain types
// cross between them.
#pragma once

#include <cstddef>
#include <cstdint>

// What one build made of a fuzz input (the layout of fuzz_support.h).
struct BuildDecoded {
  int result;      // the DecodeResult
  uint16_t crc;
  char* bytes;     // malloc'ed; the caller frees it
  size_t length;
};

BuildDecoded decodeWithToolBuild(const uint8_t* data, size_t size);
BuildDecoded decodeWithCompactBuild(const uint8_t* data, size_t size);
