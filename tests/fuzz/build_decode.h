// One body for both halves of builds.h: included by the target (the tool
// build) and by compact_build.cpp (the compact build), each with its own
// `tovi`.
#pragma once

#include <cstdlib>
#include <cstring>

#include "builds.h"
#include "fuzz_support.h"

namespace tovi::fuzz {

// Every compressed method; the static ones first, as the seeds number them.
inline constexpr int32_t kBuildMethods[] = {kLh4, kLh5, kLh6, kLh7, kLh1, kLh2, kLh3, kLzs, kLz5};

// Appends to the BuildDecoded's malloc'ed bytes.
inline bool appendToBuild(void* state, const uint8_t* bytes, size_t size) {
  auto& d = *static_cast<BuildDecoded*>(state);
  char* grown = static_cast<char*>(realloc(d.bytes, d.length + size));
  if (!grown) return false;
  memcpy(grown + d.length, bytes, size);
  d.bytes = grown;
  d.length += size;
  return true;
}

inline BuildDecoded decodeInBuild(const uint8_t* data, size_t size) {
  BuildDecoded d{0, 0, nullptr, 0};
  if (DecodeContext* c = sharedContext()) clearCodeTables(*c);
  const DecodeOutcome o = decodeOne(data, size, kBuildMethods, sizeof kBuildMethods / sizeof kBuildMethods[0],
                                    false, ByteSink{appendToBuild, &d});
  d.result = static_cast<int>(o.result);
  d.crc = o.crc;
  return d;
}

}  // namespace tovi::fuzz
