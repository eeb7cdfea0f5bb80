// Decoding speed: decodes every entry of each archive given from memory to
// memory (the buffer call, CRC on) several times and prints the best rate
// (CPU time) in MB/s of original data, one line per archive:
// "<file> <original bytes> <seconds> <MB/s> <ok>". The archive is read and
// its headers walked before the clock starts.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/header.h"
#include "decode/decode.h"
#include "sfx/session.h"

namespace {

// CPU time of this process: steadier than wall time on a shared machine.
double cpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Result {
  double seconds = 0;
  unsigned long long bytes = 0;
  bool ok = true;
};

struct Entry {
  std::vector<uint8_t> packed;
  size_t originalSize;
  int32_t method;
  bool hasCrc;
  uint16_t crc;
};

// Every entry's packed data, read once; false when the walk fails.
bool loadArchive(const char* path, std::vector<Entry>& entries) {
  tovi::SfxSession session;
  if (!tovi::openSfxFile(session, path, -1)) return false;
  tovi::EntryHeader h;
  uint8_t buffer[tovi::kMaxHeaderLength];
  const tovi::WalkInput input{session.archiveFile, buffer};
  tovi::EntryWalk walk = tovi::walkFromHere(session.archiveFile);
  bool ok = true;
  while (tovi::nextEntry(input, walk, h)) {
    Entry e{std::vector<uint8_t>(h.packedSize), h.originalSize, tovi::findMethodIndex(h.methodId), h.hasCrc, h.crc};
    if (fread(e.packed.data(), 1, e.packed.size(), session.archiveFile) != e.packed.size()) ok = false;
    entries.push_back(std::move(e));
  }
  if (walk.status != tovi::HeaderStatus::End) ok = false;
  tovi::destroySession(session);
  return ok;
}

Result decodeEntries(const std::vector<Entry>& entries, tovi::DecodeContext& context, std::vector<uint8_t>& out) {
  Result r;
  const double t0 = cpuSeconds();
  for (const Entry& e : entries) {
    size_t actual = 0;
    const tovi::DecodeOutcome decoded =
        tovi::decodeBuffer(context, e.method, e.packed.data(), e.packed.size(), out.data(), e.originalSize, &actual);
    if (decoded.result != tovi::DecodeResult::Ok || (e.hasCrc && decoded.crc != e.crc)) r.ok = false;
    r.bytes += e.originalSize;
  }
  r.seconds = cpuSeconds() - t0;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "--repeat") == 0) {
    repeat = atoi(argv[2]);
    first = 3;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: decode_bench [--repeat N] ARCHIVE...\n");
    return 2;
  }
  int status = 0;
  tovi::DecodeContext* context = tovi::createDecodeContext();
  if (!context) return 1;
  for (int i = first; i < argc; ++i) {
    std::vector<Entry> entries;
    const bool loaded = loadArchive(argv[i], entries);
    size_t largest = 1;
    for (const Entry& e : entries) largest = e.originalSize > largest ? e.originalSize : largest;
    std::vector<uint8_t> out(largest);
    Result best;
    best.seconds = 1e30;
    for (int k = 0; k < repeat; ++k) {
      Result r = decodeEntries(entries, *context, out);
      r.ok = r.ok && loaded;
      if (!r.ok) status = 1;
      if (r.seconds < best.seconds) best = r;
    }
    printf("%s %llu %.4f %.1f %s\n", argv[i], best.bytes, best.seconds, static_cast<double>(best.bytes) / best.seconds / 1e6,
           best.ok ? "ok" : "FAILED");
  }
  tovi::destroyDecodeContext(context);
  return status;
}
