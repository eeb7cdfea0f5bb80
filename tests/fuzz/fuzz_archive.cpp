// A whole archive: the header walk, the stored copy and every decoder, as
// `tovisfx test` runs them. Entries that claim more than 4 MiB are passed
// over (a decoder produces whatever size the header claims).
#include <cstring>

#include "archive/header.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!in) return 0;
  tovi::SfxSession session;
  session.decoder = tovi::fuzz::sharedContext();
  session.archiveFile = in;
  tovi::EntryHeader h;
  long last = -1;
  while (tovi::readEntryHeader(session, h)) {
    const long start = ftell(session.archiveFile);
    if (start <= last) break;  // every step moves forward
    last = start;
    const int32_t m = tovi::findMethodIndex(h.methodId);
    if (h.originalSize <= (4u << 20)) {
      if (m == tovi::kLh0 || m == tovi::kLz4) {
        tovi::copyStored(session, nullptr, h.originalSize, true);
      } else if (m != tovi::kLhd && tovi::isMethodSupported(m)) {
        tovi::DecodeJob job{in, nullptr, h.originalSize, h.packedSize, tovi::dictionaryBitsFor(m), m};
        tovi::runDecodeLoop(session, job);
      }
    }
    const long long next = static_cast<long long>(start) + h.packedSize;
    if (next > 0x7FFFFFFFLL || fseek(in, static_cast<long>(next), SEEK_SET) != 0) break;
  }
  session.archiveFile = nullptr;
  session.decoder = nullptr;
  fclose(in);
  return 0;
}
