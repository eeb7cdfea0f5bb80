// The decoder of each method, the decode context, the per-entry set-up of
// the decode loop and the stored copy.
#include <cstdlib>

#include "decode/context.h"
#include "decode/loop.h"

namespace tovi {

namespace {

// The decoder column of the method table (base/lzh_format.h): the entry
// decoder of each compressed method, null for the others.
constexpr EntryDecoder kEntryDecoders[kMethodCount] = {
    nullptr,              // -lh0-: stored
    decodeAdaptiveEntry,  // -lh1-
    decodeAdaptiveEntry,  // -lh2-
    decodeLh3Entry,       // -lh3-
    decodeStaticEntry,    // -lh4-
    decodeStaticEntry,    // -lh5-
    decodeStaticEntry,    // -lh6-
    decodeStaticEntry,    // -lh7-
    decodeLzsEntry,       // -lzs-
    decodeLz5Entry,       // -lz5-
    nullptr,              // -lz4-: stored
    nullptr,              // -lhd-: directory
};

// The sanitizer build leaves this to the others: under GCC's null-pointer
// checks a function's address is no constant expression.
#ifndef TOVI_SANITIZE
constexpr bool decoderForEveryCompressedMethod() {
  for (int32_t m = 0; m < kMethodCount; ++m) {
    if ((kEntryDecoders[m] != nullptr) != (kMethods[m].kind == MethodKind::Compressed)) return false;
  }
  return true;
}
static_assert(decoderForEveryCompressedMethod());
#endif

}  // namespace

// Every method of the table is (the assertion above).
bool isMethodSupported(int32_t methodIndex) { return methodIndex >= 0 && methodIndex < kMethodCount; }

DecodeContext* createDecodeContext() {
  prepareCrc();
  auto* c = static_cast<DecodeContext*>(malloc(sizeof(DecodeContext)));
  if (!c) return nullptr;
  memset(c, 0, sizeof(DecodeContext));
  c->dictionary = static_cast<uint8_t*>(malloc(kWindowSize));
  c->inputBuffer = static_cast<uint8_t*>(malloc(kInputBufferSize));
  if (!c->dictionary || !c->inputBuffer) {
    destroyDecodeContext(c);
    return nullptr;
  }
  c->inputPos = c->inputEnd = c->inputBuffer;
  return c;
}

void destroyDecodeContext(DecodeContext* context) {
  if (!context) return;
  free(context->dictionary);
  free(context->inputBuffer);
  free(context);
}

namespace {

void startEntry(DecodeContext& c, const DecodeJob& job) {
  c.proceed = job.proceed;
  c.progress = job.progress;
  c.progressContext = job.progressContext;
  c.entryCrc = 0;
  c.fault = DecodeResult::Ok;
  c.outputError = false;
  c.progressNext = 0;
  c.decodedCount = 0;
  c.decodedOutput = job.output;
}

DecodeResult runDecodeLoop(DecodeContext& c, const DecodeJob& job) {
  c.originalSize = job.originalSize;
  c.dictionaryPos = 0;
  const MethodRow& method = kMethods[job.methodIndex];
  c.dictionaryBits = method.dictionaryBits;
  c.dictionarySize = 1u << method.dictionaryBits;
  memset(c.dictionary, 0x20, c.dictionarySize);
  prepareInputBuffer(c, job.input, job.packedSize);
  c.lengthBias = method.lengthBias;
  return kEntryDecoders[job.methodIndex](c);
}

// Copies originalSize bytes in chunks of 2,048.
DecodeResult copyStored(DecodeContext& c, const DecodeJob& job) {
  uint8_t chunk[2048];
  while (c.decodedCount < job.originalSize) {
    const uint64_t left = job.originalSize - c.decodedCount;
    uint32_t want = left < sizeof chunk ? static_cast<uint32_t>(left) : static_cast<uint32_t>(sizeof chunk);
    const uint32_t got = job.input.read ? static_cast<uint32_t>(job.input.read(job.input.state, chunk, want)) : 0;
    if (got < want) {
      // The archive ends inside the entry: copy what is there and stop.
      c.fault = DecodeResult::InputEnded;
      want = got;
    }
    if (want != 0) writeDecoded(c, chunk, want);
    c.decodedCount += want;
    reportLoopProgress(c, c.decodedCount);
    if (c.proceed->load(std::memory_order_relaxed) == 0) return DecodeResult::Aborted;
    if (c.fault != DecodeResult::Ok) break;
  }
  return c.fault;
}

size_t readFile(void* file, uint8_t* buffer, size_t size) { return fread(buffer, 1, size, static_cast<FILE*>(file)); }
bool writeFile(void* file, const uint8_t* bytes, size_t size) {
  return fwrite(bytes, 1, size, static_cast<FILE*>(file)) == size;
}

size_t readMemory(void* state, uint8_t* buffer, size_t size) {
  auto& m = *static_cast<MemorySource*>(state);
  const auto left = static_cast<size_t>(m.end - m.next);
  if (size > left) size = left;
  memcpy(buffer, m.next, size);
  m.next += size;
  return size;
}
// Memory filled up to its end.
struct MemoryOutput {
  uint8_t* next;
  uint8_t* end;
};
bool writeMemory(void* state, const uint8_t* bytes, size_t size) {
  auto& m = *static_cast<MemoryOutput*>(state);
  // The decoders never produce more than the original size, the room given.
  if (size > static_cast<size_t>(m.end - m.next)) return false;
  memcpy(m.next, bytes, size);
  m.next += size;
  return true;
}

}  // namespace

#if defined(TOVI_COMPACT)
DecodeResult runCompactLoop(DecodeContext& c, const FamilyOps& ops) { return runSymbolLoop(c, ops); }
#endif

ByteSource fileSource(FILE* file) { return {readFile, file}; }
ByteSink fileSink(FILE* file) { return {writeFile, file}; }
ByteSource memorySource(MemorySource& memory) { return {readMemory, &memory}; }

bool entrySizesSound(int32_t methodIndex, uint64_t packedSize, uint64_t originalSize) {
  switch (methodKind(methodIndex)) {
    case MethodKind::Stored: return packedSize >= originalSize;
    case MethodKind::Compressed: return packedSize != 0 || originalSize == 0;
    default: return true;
  }
}

DecodeOutcome decodeEntryData(DecodeContext& c, const DecodeJob& job) {
  startEntry(c, job);
  DecodeResult result = DecodeResult::Ok;
  switch (methodKind(job.methodIndex)) {
    case MethodKind::Stored: result = copyStored(c, job); break;
    case MethodKind::Compressed: result = runDecodeLoop(c, job); break;
    case MethodKind::Directory: break;
    case MethodKind::Unknown: result = DecodeResult::BadData; break;
  }
  return {result, c.entryCrc};
}

DecodeOutcome decodeBuffer(DecodeContext& c, int32_t methodIndex, const uint8_t* in, size_t inSize, uint8_t* out,
                           size_t outSize, size_t* actual) {
  static const std::atomic<int32_t> kGoOn{1};
  MemorySource input{in, in + inSize};
  MemoryOutput output{out, out + outSize};
  const DecodeJob job{memorySource(input), {writeMemory, &output}, outSize, inSize, methodIndex, &kGoOn};
  const DecodeOutcome outcome = decodeEntryData(c, job);
  *actual = static_cast<size_t>(output.next - out);
  return outcome;
}

uint64_t reportLoopProgress(DecodeContext& c, uint64_t entryBytes) {
  constexpr uint64_t kNever = ~static_cast<uint64_t>(0);
  return c.progress ? c.progress(c.progressContext, entryBytes) : kNever;
}

}  // namespace tovi
