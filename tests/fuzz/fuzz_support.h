// Shared by the fuzz targets: one entry decoded from memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "decode/context.h"
#include "decode/decode.h"
#include "sfx/session.h"

namespace tovi::fuzz {

// A decoder context made once per process, as a run makes one per run.
// The careful one takes every static-Huffman symbol through the careful
// step; fed the same inputs, it must end each entry as the other does.
inline DecodeContext* sharedContext(bool careful = false) {
  static DecodeContext* c = createDecodeContext();
#if defined(TOVI_COMPACT)
  (void)careful;
  return c;
#else
  static DecodeContext* carefulContext = [] {
    DecodeContext* k = createDecodeContext();
    if (k) k->carefulOnly = true;
    return k;
  }();
  return careful ? carefulContext : c;
#endif
}

// Empties the code tables, as a fresh context has them: an input then decodes
// alike whatever came before it (for targets that compare two contexts).
inline void clearCodeTables(DecodeContext& c) {
  memset(c.symbolLengths, 0, sizeof c.symbolLengths);
  memset(c.symbolTable, 0, sizeof c.symbolTable);
  memset(c.positionLengths, 0, sizeof c.positionLengths);
  memset(c.positionTable, 0, sizeof c.positionTable);
  memset(c.treeLeft, 0, sizeof c.treeLeft);
  memset(c.treeRight, 0, sizeof c.treeRight);
#if !defined(TOVI_COMPACT)
  memset(c.fastEntries, 0, sizeof c.fastEntries);
#endif
}

// Input layout of the single-decoder targets: a method byte (its value modulo
// `methodCount` picks from `methods`), three bytes of original size (little
// endian, at most 128 KiB), then the packed data. The packed size is the rest
// of the input, unless the method byte's top bit is set: then half of it, and
// the other half follows in the file as the archive would go on. The bytes
// go to `output` when there is one.
inline DecodeOutcome decodeOne(const uint8_t* data, size_t size, const int32_t* methods, int methodCount,
                               bool careful = false, ByteSink output = {}) {
  if (size < 4) return {DecodeResult::Ok, 0};
  const int32_t method = methods[(data[0] & 0x7F) % methodCount];
  const uint32_t originalSize = data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3] & 0x01) << 16);
  MemorySource in{data + 4, data + size};
  const size_t fileSize = size - 4;
  const uint32_t packedSize = static_cast<uint32_t>((data[0] & 0x80) ? fileSize / 2 : fileSize);
  // A run's progress, so that its callback is driven too.
  SfxSession session;
  session.progress.progressTotal = originalSize | 1;
  DecodeJob job{memorySource(in), output, originalSize, packedSize, method, &session.continueExtraction};
  job.progress = reportRunProgress;
  job.progressContext = static_cast<ExtractionRun*>(&session);
  return decodeEntryData(*sharedContext(careful), job);
}

}  // namespace tovi::fuzz
