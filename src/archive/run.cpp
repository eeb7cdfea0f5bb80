#include "archive/run.h"

#include <cstring>

#include "archive/extract.h"
#include "archive/header.h"
#include "archive/messages.h"
#include "base/text.h"
#include "decode/decode.h"
#include "sfx/session.h"

namespace tovi {
namespace {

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
  // The same walk as the run's, so that both agree on every entry; it shows
  // nothing here, the run will.
  EntryWalk walk = walkFromHere(s);
  walk.quiet = true;
  const uint64_t start = walk.next;
  uint64_t sum = 0;
  EntryHeader h;
  while (nextEntry(s, walk, h)) sum += h.originalSize;
  platform::seekFile(s.archiveFile, start);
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
    EntryWalk walk = walkFromHere(s);
    s.progress.progressTotal = sumOriginalSizes(s);
    EntryHeader header;
    while (nextEntry(s, walk, header)) {
      // An abort between entries stops before the next one is touched.
      if (aborted(s)) break;
      if (s.host) s.host->showEntryName(header.path);
      if (!extractEntry(s, header)) {
        s.extractionFailed = true;
        end = RunEnd::EntryFailed;
        break;
      }
      announceEntry(s, header);
      s.progress.progressDone += header.originalSize;
    }
#if !defined(TOVI_COMPACT)
    s.walkEnd = static_cast<uint8_t>(walk.status);
    s.walkOffset = walk.headerOffset;
#endif
    if (isUnknownShape(walk.status)) end = RunEnd::UnknownHeader;
    if (walk.status >= HeaderStatus::CutShort) {
      // Entries may be missing behind this point: no clean end.
      end = RunEnd::Damaged;
      s.extractionFailed = true;
      if (s.host) {
        s.host->showMessage(MessageKind::ArchiveDamaged, s.englishTexts ? kArchiveDamagedEnglish : kArchiveDamaged);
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
