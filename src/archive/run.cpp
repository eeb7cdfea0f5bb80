#include "archive/run.h"

#include "archive/entries.h"
#include "archive/extract.h"
#include "archive/header.h"
#include "archive/messages.h"
#include "base/text.h"
#include "decode/decode.h"

namespace tovi {
namespace {

void workerThread(void* run) { extractionWorker(*static_cast<ExtractionRun*>(run)); }

bool aborted(const ExtractionRun& s) { return s.continueExtraction.load() == 0; }

// Extracts one entry (the file at its packed data) and tells the user how
// that ended; whether the run goes on.
bool extractAndTell(ExtractionRun& s, const EntryHeader& h, EntryPlace& place) {
  const EntryOutcome o = extractEntry(s, h, place);
  if (o.end == EntryEnd::PassedOver || o.end == EntryEnd::Refused) {
    ++s.entriesSkipped;
    if (s.host) s.host->entrySkipped(h.path, o.reason);
  }
#if defined(TOVI_COMPACT)
  const bool shown = o.end == EntryEnd::Refused || o.end == EntryEnd::Failed;
#else
  // The tool reports refused entries with the skipped ones, not in a box.
  const bool shown = o.end == EntryEnd::Failed;
  if (s.host && o.end == EntryEnd::ExistingKept) s.host->existingKept(h.path);
  if (s.host && place.keptAs[0] != '\0') s.host->damagedKept(place.keptAs);
#endif
  if (shown) showRunMessage(s, o.kind, place.path);
  if (o.end >= EntryEnd::Failed) return false;
  // The shell hears of the file the entry became, skipped ones included; a
  // path that was refused names nothing.
  if (place.path[0] != '\0' && isContainedPath(place.path)) notifyShellOfFile(place.path);
  return true;
}

// Extracts the kept entries in order, then tells what the walk met behind
// the last of them: the run's end.
RunEnd extractEntries(ExtractionRun& s, const EntryList& entries) {
  EntryCursor cursor{entries.first, 0};
  EntryPlace place;
  while (const EntryHeader* kept = nextKeptEntry(cursor)) {
    const EntryHeader& header = *kept;
    // An abort between entries stops before the next one is touched.
    if (aborted(s)) return RunEnd::Aborted;
    if (s.host) s.host->showEntryName(header.path);
    if (!platform::seekFile(s.archiveFile, header.dataOffset) ||
        !(s.takeEntry ? s.takeEntry(s, header) : extractAndTell(s, header, place))) {
      s.extractionFailed = true;
      return RunEnd::EntryFailed;
    }
    s.progress.progressDone += header.originalSize;
  }
  const HeaderStatus status = entries.walk.status;
#if !defined(TOVI_COMPACT)
  s.walkEnd = static_cast<uint8_t>(status);
  s.walkOffset = entries.walk.headerOffset;
#endif
  if (isUnknownShape(status)) {
    showRunMessage(s, MessageKind::UnknownHeader, nullptr);
    return RunEnd::UnknownHeader;
  }
  if (status < HeaderStatus::CutShort) return RunEnd::Completed;
  // Entries may be missing behind this point: no clean end.
  s.extractionFailed = true;
  showRunMessage(s, MessageKind::ArchiveDamaged, nullptr);
  return RunEnd::Damaged;
}

}  // namespace

void showRunMessage(ExtractionRun& s, MessageKind kind, const char* path) {
  const char* const* texts = kMessageTexts[s.englishTexts];
  const char* shown = texts[static_cast<int>(kind)];
  char text[platform::kMaxPath + 96];
  if (path) {
    copyText(text, sizeof text, texts[kFileBefore]);
    appendText(text, sizeof text, path);
    appendText(text, sizeof text, shown);
    shown = text;
  }
  if (s.host) s.host->showMessage(kind, shown);
}

bool startExtraction(ExtractionRun& s) {
  if (!enterDestination(s, s.destinationDir ? s.destinationDir : "")) return false;
  if (!platform::startThread(workerThread, &s)) extractionWorker(s);
  return true;
}

RunEnd extractionWorker(ExtractionRun& s) {
  RunEnd end = RunEnd::OutOfMemory;
  EntryList entries;
  s.decoder = createDecodeContext();
  if (s.decoder && readEntries(s.archiveFile, entries)) {
    s.progress.progressTotal = entries.originalTotal;
    end = extractEntries(s, entries);
  } else {
    s.extractionFailed = true;
  }
  freeEntries(entries);
  destroyDecodeContext(s.decoder);
  s.decoder = nullptr;
  const bool wasAborted = aborted(s);
  if (wasAborted) end = RunEnd::Aborted;
  s.runEnd = static_cast<uint8_t>(end);
  if (s.host) s.host->runFinished(wasAborted);
  return end;
}

}  // namespace tovi
