// Method table, decode context, the per-entry set-up of the decode loop, the
// stored copy and the progress report.
#include <cstdlib>

#include "decode/context.h"
#include "decode/loop.h"
#include "sfx/session.h"

namespace tovi {

const char kMethodTable[kMethodCount][6] = {
    "-lh0-", "-lh1-", "-lh2-", "-lh3-", "-lh4-", "-lh5-", "-lh6-", "-lh7-", "-lzs-", "-lz5-", "-lz4-", "-lhd-",
};

// The entry decoder of each method index; null where the method is copied
// (-lh0-, -lz4-), has no data (-lhd-) or has no decoder in this build.
const EntryDecoder kEntryDecoders[kMethodCount] = {
    nullptr,            // -lh0-: stored
    decodeLh1Entry,     // -lh1-
    decodeLh2Entry,     // -lh2-
    decodeLh3Entry,     // -lh3-
    decodeStaticEntry,  // -lh4-
    decodeStaticEntry,  // -lh5-
    decodeStaticEntry,  // -lh6-
    decodeStaticEntry,  // -lh7-
    decodeLzsEntry,     // -lzs-
    decodeLz5Entry,     // -lz5-
    nullptr,            // -lz4-: stored
    nullptr,            // -lhd-: directory
};

int32_t findMethodIndex(const char* methodId) {
  int32_t i = 0;
  for (; i < kMethodCount; ++i) {
    int k = 0;
    while (k < 5 && kMethodTable[i][k] == methodId[k]) ++k;
    if (k == 5) break;
  }
  return i;
}

bool isMethodSupported(int32_t methodIndex) {
  if (methodIndex == kLh0 || methodIndex == kLz4 || methodIndex == kLhd) return true;
  return methodIndex >= 0 && methodIndex < kMethodCount && kEntryDecoders[methodIndex] != nullptr;
}

DecodeContext* createDecodeContext() {
  prepareCrc();
  auto* c = static_cast<DecodeContext*>(malloc(sizeof(DecodeContext)));
  if (!c) return nullptr;
  memset(c, 0, sizeof(DecodeContext));
  c->dictionary = static_cast<uint8_t*>(malloc(kMaxDictionarySize));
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

void startEntry(DecodeContext& c, SfxSession& session) {
  c.session = &session;
  c.entryCrc = 0;
  c.fault = kFaultNone;
  c.outputError = false;
  c.progressNext = 0;
}

}  // namespace

#if defined(TOVI_COMPACT)
int runCompactLoop(DecodeContext& c, const FamilyOps& ops) { return runSymbolLoop(c, ops); }
#endif

int runDecodeLoop(SfxSession& session, const DecodeJob& job) {
  DecodeContext* context = session.decoder;
  if (!context) return 0;
  DecodeContext& c = *context;
  startEntry(c, session);
  c.decodedOutput = job.outputFile;
  c.dictionaryBits = static_cast<uint16_t>(job.dictionaryBits);
  c.originalSize = job.originalSize;
  c.dictionaryPos = 0;
  c.decodedCount = 0;
  const EntryDecoder decoder =
      job.methodIndex >= 0 && job.methodIndex < kMethodCount ? kEntryDecoders[job.methodIndex] : nullptr;
  if (!decoder || job.dictionaryBits < 1 || job.dictionaryBits > 16) {
    c.fault = kFaultDamaged;
    return 0;
  }
  c.dictionarySize = 1u << job.dictionaryBits;
  memset(c.dictionary, 0x20, c.dictionarySize);
  prepareInputBuffer(c, job.inputFile, job.packedSize);
  c.lengthBias = job.methodIndex == kLzs ? 254 : 253;
  return decoder(c);
}

bool entrySizesSound(int32_t methodIndex, uint64_t packedSize, uint64_t originalSize) {
  if (methodIndex == kLh0 || methodIndex == kLz4) return packedSize >= originalSize;
  if (methodIndex > kLh0 && methodIndex < kLz4) return packedSize != 0 || originalSize == 0;
  return true;
}

uint64_t copyStored(SfxSession& session, FILE* output, uint64_t byteCount, bool withCrc) {
  DecodeContext* context = session.decoder;
  if (!context) return 0;
  DecodeContext& c = *context;
  startEntry(c, session);
  uint8_t chunk[2048];
  uint64_t copied = 0;
  while (byteCount > 0) {
    uint32_t want = byteCount < sizeof chunk ? static_cast<uint32_t>(byteCount) : static_cast<uint32_t>(sizeof chunk);
    const uint32_t got = session.archiveFile ? static_cast<uint32_t>(fread(chunk, 1, want, session.archiveFile)) : 0;
    if (got < want) {
      // The archive ends inside the entry: copy what is there and stop.
      c.fault = kFaultInputEnd;
      want = got;
    }
    if (output && want != 0 && !c.outputError && fwrite(chunk, 1, want, output) != want) {
      c.outputError = true;
      c.fault = kFaultOutput;
    }
    if (withCrc) c.entryCrc = updateCrc(c.entryCrc, chunk, want);
    copied += want;
    byteCount -= want;
    reportProgress(session, copied);
    if (session.continueExtraction.load(std::memory_order_relaxed) == 0) return 0;
    if (c.fault != kFaultNone) break;
  }
  return copied;
}

uint16_t entryCrc(const SfxSession& session) { return session.decoder ? session.decoder->entryCrc : 0; }

bool outputFailed(const SfxSession& session) { return !session.decoder || session.decoder->outputError; }

bool decodeFailed(const SfxSession& session) {
  return !session.decoder || session.decoder->fault != kFaultNone;
}

namespace {

// Total and done are shifted right by this much, together, so that done * 100
// fits 32 bits: a percentage needs no more precision, and the stub then needs
// no 64-bit division.
uint32_t progressShift(uint64_t total) {
  uint32_t shift = 0;
  while ((total >> shift) > 0x1FFFFFFu) ++shift;
  return shift;
}

}  // namespace

void reportProgress(SfxSession& session, uint64_t entryBytesDone) {
  ProgressCounters& p = session.progress;
  if (p.progressTotal == 0) return;
  uint64_t done = p.progressDone + entryBytesDone;
  if (done > p.progressTotal) done = p.progressTotal;
  const uint32_t shift = progressShift(p.progressTotal);
  const uint32_t value =
      static_cast<uint32_t>(done >> shift) * 100 / static_cast<uint32_t>(p.progressTotal >> shift);
  if (value == p.lastProgressValue) return;
  p.lastProgressValue = value;
  if (session.host) session.host->setProgress(value);
}

uint64_t reportLoopProgress(DecodeContext& c, uint64_t entryBytes) {
  SfxSession& session = *c.session;
  reportProgress(session, entryBytes);
  const ProgressCounters& p = session.progress;
  constexpr uint64_t kNever = ~static_cast<uint64_t>(0);
  // The shown value equals lastProgressValue now; it grows with done and
  // becomes last + 1 first where (done >> shift) * 100 reaches
  // (last + 1) * (total >> shift). So at most about a hundred looks per run.
  if (p.progressTotal == 0 || p.lastProgressValue >= 100) return kNever;
  const uint32_t shift = progressShift(p.progressTotal);
  const uint32_t scaledTotal = static_cast<uint32_t>(p.progressTotal >> shift);
  const uint32_t need = ((p.lastProgressValue + 1) * scaledTotal + 99) / 100;
  const uint64_t nextDone = static_cast<uint64_t>(need) << shift;
  return nextDone > p.progressDone + entryBytes ? nextDone - p.progressDone : entryBytes + 1;
}

}  // namespace tovi
