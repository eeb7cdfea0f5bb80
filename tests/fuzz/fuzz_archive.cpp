// A whole archive: the header walk, the stored copy and every decoder, as
// `tovisfx test` runs them, whatever sizes the headers claim. Checked on
// every entry: the output never exceeds the original size, and it stays
// within what the packed data can expand to (so the work follows the input,
// not the claims); the walk always moves forward.
#include <cstdlib>
#include <cstring>

#include "archive/header.h"
#include "decode/context.h"
#include "fuzz_support.h"

namespace {

// The most any method makes of one packed byte: a block head of a few bytes
// whose single symbol and position take no bits gives 65,536 matches of 256.
constexpr uint64_t kMaxExpansion = 1u << 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return 0;
  tovi::SfxSession session;
  session.archiveFile = in;
  tovi::EntryHeader h;
  tovi::EntryWalk walk;
  uint8_t buffer[tovi::kMaxHeaderLength];
  const tovi::WalkInput input{in, buffer};
  uint64_t last = 0;  // a header takes at least one byte before its data
  while (tovi::nextEntry(input, walk, h)) {
    if (h.dataOffset <= last || walk.next < h.dataOffset) abort();  // every step moves forward
    last = h.dataOffset;
    if (h.packedSize > size) abort();  // the reader keeps the data within the file
    const int32_t m = tovi::findMethodIndex(h.methodId);
    uint64_t produced = 0;
    if (tovi::isMethodSupported(m)) {
      const tovi::DecodeJob job{tovi::fileSource(in), {}, h.originalSize, h.packedSize, m, &session.continueExtraction};
      (void)tovi::decodeEntryData(*tovi::fuzz::sharedContext(), job);
      produced = tovi::fuzz::sharedContext()->decodedCount;
      if (tovi::methodKind(m) == tovi::MethodKind::Compressed && produced > (static_cast<uint64_t>(h.packedSize) + 16) * kMaxExpansion) abort();
    }
    if (produced > h.originalSize) abort();
  }
  // Every walk ends at the end mark or at a cause within the input.
  if (walk.status == tovi::HeaderStatus::Entry || walk.headerOffset > size) abort();
  session.archiveFile = nullptr;
  fclose(in);
  return 0;
}
