// Decoding speed: decodes every entry of each archive given (CRC on, no
// output file) several times and prints the best rate (CPU time) in MB/s of
// original data, one line per archive: "<file> <original bytes> <seconds> <MB/s> <ok>".
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

Result decodeArchive(const char* path) {
  Result r;
  tovi::SfxSession session;
  if (!tovi::openSfxFile(session, path, -1)) {
    r.ok = false;
    return r;
  }
  session.decoder = tovi::createDecodeContext();
  const double t0 = cpuSeconds();
  tovi::EntryHeader h;
  tovi::EntryWalk walk;
  walk.next = ftell(session.archiveFile);
  while (tovi::nextEntry(session, walk, h)) {
    const int32_t m = tovi::findMethodIndex(h.methodId);
    const tovi::DecodeJob job{tovi::fileSource(session.archiveFile), {}, h.originalSize, h.packedSize, m, &session.continueExtraction};
    const tovi::DecodeOutcome decoded = tovi::decodeEntryData(*session.decoder, job);
    if (decoded.result != tovi::DecodeResult::Ok || (h.hasCrc && decoded.crc != h.crc)) r.ok = false;
    r.bytes += h.originalSize;
  }
  if (walk.status != tovi::HeaderStatus::End) r.ok = false;
  r.seconds = cpuSeconds() - t0;
  tovi::destroyDecodeContext(session.decoder);
  session.decoder = nullptr;
  tovi::destroySession(session);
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
  for (int i = first; i < argc; ++i) {
    Result best;
    best.seconds = 1e30;
    for (int k = 0; k < repeat; ++k) {
      Result r = decodeArchive(argv[i]);
      if (!r.ok) status = 1;
      if (r.seconds < best.seconds) best = r;
    }
    printf("%s %llu %.4f %.1f %s\n", argv[i], best.bytes, best.seconds, static_cast<double>(best.bytes) / best.seconds / 1e6,
           best.ok ? "ok" : "FAILED");
  }
  return status;
}
