// The decompression engine as its callers see it: one call that turns an
// entry's packed data into its bytes, stored or decoded (the method ids are
// in base/lzh_format.h). It knows nothing of the run: input, output, the
// abort flag and progress come in a DecodeJob. Decoder state lives in a DecodeContext owned by the
// caller; exactly one entry is decoded at a time per context.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "base/crc16.h"
#include "base/lzh_format.h"

namespace tovi {

struct DecodeContext;

// Whether this build can extract the method: a decoder for it is linked in,
// or it needs none (stored data, directories).
bool isMethodSupported(int32_t methodIndex);

// Allocates the decoder tables and buffers (malloc; null when out of memory).
DecodeContext* createDecodeContext();
void destroyDecodeContext(DecodeContext* context);

// How the data of one entry ended.
enum class DecodeResult : uint8_t {
  Ok,            // every byte was produced (the CRC is still to be compared)
  Aborted,       // the abort flag was cleared
  InputEnded,    // the packed data, or the archive, ended inside the entry
  BadData,       // a code description that no encoder writes, or no such method
  OutputFailed,  // a write failed or fell short (a full disk, a failing device)
};

// Where the packed bytes come from: read puts up to `size` bytes into
// `buffer` and returns how many, fewer only where the input ends. Without
// read the input has ended at once.
struct ByteSource {
  size_t (*read)(void* state, uint8_t* buffer, size_t size);
  void* state;
};

// Where the decoded bytes go: write takes all `size` bytes or returns false.
// Without write the bytes are only counted and checked (tests of archives).
struct ByteSink {
  bool (*write)(void* state, const uint8_t* bytes, size_t size);
  void* state;
};

// The adapters of an open C file (read from, or written at, its current
// position). No output at all is a ByteSink without write.
ByteSource fileSource(FILE* file);
ByteSink fileSink(FILE* file);

// Bytes in memory, read front to back (next moves on as they are read).
struct MemorySource {
  const uint8_t* next;
  const uint8_t* end;
};
ByteSource memorySource(MemorySource& memory);

// Called with the bytes of the entry produced so far; returns the count at
// which it wants to be called again (it is never called more often).
using ProgressCallback = uint64_t (*)(void* context, uint64_t entryBytes);

struct DecodeJob {
  ByteSource input;       // the entry's packed data, and what follows in the archive
  ByteSink output;
  uint64_t originalSize;  // the entry ends here: nothing is written past it
  uint64_t packedSize;    // bits taken beyond these bytes make the entry damaged
  int32_t methodIndex;
  const std::atomic<int32_t>* proceed;  // the run goes on while it holds nonzero
  ProgressCallback progress = nullptr;
  void* progressContext = nullptr;
};

struct DecodeOutcome {
  DecodeResult result;
  uint16_t crc;  // CRC-16 of every byte produced
};

// Copies a stored entry (-lh0-, -lz4-) or decodes a compressed one with
// `context`; a directory (-lhd-) produces nothing. The one place that tells
// the two apart.
DecodeOutcome decodeEntryData(DecodeContext& context, const DecodeJob& job);

// Decodes (or copies) one entry's packed data in[0, inSize) into out, which
// has room for outSize bytes: the entry's original size. *actual gets the
// count of bytes produced, also when the data ends early or is damaged. No
// progress, no abort flag: the buffer call of tests, fuzzers and benchmarks.
DecodeOutcome decodeBuffer(DecodeContext& context, int32_t methodIndex, const uint8_t* in, size_t inSize,
                           uint8_t* out, size_t outSize, size_t* actual);

// Whether an entry's sizes can be right for its method: stored data holds
// the original size, and compressed data that decodes to something has
// packed bytes. Other methods are not judged.
bool entrySizesSound(int32_t methodIndex, uint64_t packedSize, uint64_t originalSize);

}  // namespace tovi
