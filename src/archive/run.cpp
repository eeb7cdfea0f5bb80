#include "archive/run.h"

#include <climits>
#include <cstring>

#include "archive/extract.h"
#include "archive/header.h"
#include "decode/decode.h"
#include "sfx/session.h"
#include "sfx/text.h"

namespace tovi {
namespace {

// Positions are reckoned in 64 bits and must stay within what fseek reaches
// (2 GiB where long is 32 bits wide).
constexpr int64_t kMaxPosition = LONG_MAX;

uint32_t readU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void workerThread(void* session) { extractionWorker(*static_cast<SfxSession*>(session)); }

bool aborted(const SfxSession& s) { return s.continueExtraction.load() == 0; }

// Tells the shell of the file the entry became (its cleaned path); a path
// that was refused names nothing.
void announceEntry(SfxSession& s, const EntryHeader& h) {
  char path[platform::kMaxPath];
  copyText(path, sizeof path, h.path);
  sanitizeEntryPath(path, '/');
  if (path[0] != '\0' && isContainedPath(path)) notifyShell(s, false, path);
}

}  // namespace

uint64_t sumOriginalSizes(SfxSession& s) {
  FILE* f = s.archiveFile;
  const long start = ftell(f);
  if (start < 0) return 0;
  uint64_t sum = 0;
  int64_t position = start;
  for (;;) {
    uint8_t fixed[21];
    // The end of the archive (a zero byte or the end of the file), or a
    // header cut short.
    size_t got = fread(fixed, 1, sizeof fixed, f);
    if (got == 0 || fixed[0] == 0 || got < sizeof fixed) break;
    const uint32_t packed = readU32(fixed + 7);
    sum += readU32(fixed + 11);
    // The header's length as the reader takes it: level 2 the whole 16-bit
    // size word, every other level the first byte plus two. At level 1 the
    // packed size still counts the extended headers.
    const int64_t headerLength = fixed[20] == 2 ? (fixed[0] | (fixed[1] << 8)) : fixed[0] + 2;
    const int64_t next = position + headerLength + packed;
    if (next <= position || next > kMaxPosition) break;
    if (fseek(f, static_cast<long>(next), SEEK_SET) != 0) break;
    position = next;
  }
  fseek(f, start, SEEK_SET);
  return sum;
}

bool startExtraction(SfxSession& s) {
  if (!enterDestination(s, s.destinationDir ? s.destinationDir : "")) return false;
  if (!platform::startThread(workerThread, &s)) extractionWorker(s);
  return true;
}

RunEnd extractionWorker(SfxSession& s) {
  RunEnd end = RunEnd::Completed;
  s.decoder = createDecodeContext();
  if (!s.decoder) {
    s.extractionFailed = true;
    end = RunEnd::OutOfMemory;
  } else {
    s.progress.progressTotal = sumOriginalSizes(s);
    EntryHeader header;
    HeaderStatus status = HeaderStatus::End;
    bool ok = readEntryHeader(s, header, &status);
    while (ok) {
      // An abort between entries stops before the next one is touched.
      if (aborted(s)) break;
      const long dataStart = ftell(s.archiveFile);
      if (dataStart < 0) {
        end = RunEnd::Damaged;
        break;
      }
      if (s.host) s.host->showEntryName(header.path);
      if (!extractEntry(s, header)) {
        s.extractionFailed = true;
        end = RunEnd::EntryFailed;
        break;
      }
      announceEntry(s, header);
      // The next header follows the packed data, whatever the extraction
      // consumed of it.
      const int64_t next = static_cast<int64_t>(dataStart) + header.packedSize;
      if (next > kMaxPosition || fseek(s.archiveFile, static_cast<long>(next), SEEK_SET) != 0) {
        end = RunEnd::Damaged;
        break;
      }
      s.progress.progressDone += header.originalSize;
      ok = readEntryHeader(s, header, &status);
    }
    if (!ok) {
      if (status == HeaderStatus::Unknown) end = RunEnd::UnknownHeader;
      if (status == HeaderStatus::Damaged) end = RunEnd::Damaged;
    }
    destroyDecodeContext(s.decoder);
    s.decoder = nullptr;
  }
  const bool wasAborted = aborted(s);
  if (wasAborted) end = RunEnd::Aborted;
  if (s.host) s.host->runFinished(wasAborted);
  return end;
}

}  // namespace tovi
