#include "archive/run.h"

#include <cstring>

#include "archive/extract.h"
#include "archive/header.h"
#include "base/text.h"
#include "decode/decode.h"
#include "sfx/session.h"

namespace tovi {
namespace {

// "アーカイブが壊れています。": the archive is broken (Shift_JIS).
constexpr char kArchiveDamaged[] =
    "\x83\x41\x81\x5b\x83\x4a\x83\x43\x83\x75\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42";
// The same in English, for a user whose language is not Japanese.
constexpr char kArchiveDamagedEnglish[] = "The archive is damaged.";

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
  // The same reader as the run, so that both agree on every header; it
  // shows nothing here, the run will.
  uint64_t sum = 0;
  EntryHeader h;
  while (readEntryHeader(s, h, nullptr, true)) {
    sum += h.originalSize;
    if (!seekNextHeader(s, h)) break;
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
      if (s.host) s.host->showEntryName(header.path);
      if (!extractEntry(s, header)) {
        s.extractionFailed = true;
        end = RunEnd::EntryFailed;
        break;
      }
      announceEntry(s, header);
      if (!seekNextHeader(s, header)) {
        status = HeaderStatus::Damaged;
        ok = false;
        break;
      }
      s.progress.progressDone += header.originalSize;
      ok = readEntryHeader(s, header, &status);
    }
    if (!ok) {
      if (status == HeaderStatus::Unknown) end = RunEnd::UnknownHeader;
      if (status == HeaderStatus::Damaged) {
        // Entries may be missing behind this point: no clean end.
        end = RunEnd::Damaged;
        s.extractionFailed = true;
        if (s.host) {
          s.host->showMessage(MessageKind::ArchiveDamaged, s.englishTexts ? kArchiveDamagedEnglish : kArchiveDamaged);
        }
      }
    }
    destroyDecodeContext(s.decoder);
    s.decoder = nullptr;
  }
  const bool wasAborted = aborted(s);
  if (wasAborted) end = RunEnd::Aborted;
  s.runEnd = static_cast<uint8_t>(end);
  if (s.host) s.host->runFinished(wasAborted);
  return end;
}

}  // namespace tovi
