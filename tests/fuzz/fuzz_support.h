// Shared by the fuzz targets: one entry decoded from memory, no output file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "decode/context.h"
#include "decode/decode.h"
#include "sfx/session.h"

namespace tovi::fuzz {

// A decoder context made once per process, as a run makes one per run.
// The careful one takes every static-Huffman symbol through the careful
// step; fed the same inputs, it must end each entry as the other does.
inline DecodeContext* sharedContext(bool careful = false) {
  static DecodeContext* c = createDecodeContext();
  static DecodeContext* carefulContext = [] {
    DecodeContext* k = createDecodeContext();
    if (k) k->carefulOnly = true;
    return k;
  }();
  return careful ? carefulContext : c;
}

// Input layout of the single-decoder targets: a method byte (its value modulo
// `methodCount` picks from `methods`), three bytes of original size (little
// endian, at most 128 KiB), then the packed data. The packed size is the rest
// of the input, unless the method byte's top bit is set: then half of it, and
// the other half follows in the file as the archive would go on.
inline DecodeOutcome decodeOne(const uint8_t* data, size_t size, const int32_t* methods, int methodCount,
                               bool careful = false) {
  if (size < 4) return {DecodeResult::Ok, 0};
  const int32_t method = methods[(data[0] & 0x7F) % methodCount];
  const uint32_t originalSize = data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3] & 0x01) << 16);
  const uint8_t* packed = data + 4;
  const size_t fileSize = size - 4;
  const uint32_t packedSize = static_cast<uint32_t>((data[0] & 0x80) ? fileSize / 2 : fileSize);
  static uint8_t none[1];
  FILE* in = fmemopen(fileSize == 0 ? none : const_cast<uint8_t*>(packed), fileSize == 0 ? 1 : fileSize, "rb");
  if (!in) return {DecodeResult::Ok, 0};
  if (fileSize == 0) fgetc(in);  // an empty file: at its end from the start
  // A run's progress, so that its callback is driven too.
  SfxSession session;
  session.progress.progressTotal = originalSize | 1;
  DecodeJob job{in, nullptr, originalSize, packedSize, method, &session.continueExtraction};
  job.progress = reportSessionProgress;
  job.progressContext = &session;
  const DecodeOutcome outcome = decodeEntryData(*sharedContext(careful), job);
  fclose(in);
  return outcome;
}

}  // namespace tovi::fuzz
