// The extraction run: enter the destination, then, on one worker thread, read
// the archive's headers once (the entry list, whose original sizes make the
// progress total) and extract the entries one after the other. The run
// reaches its user only through its host, and it alone shows messages: the
// walk and the entry extraction report to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "archive/progress.h"
#include "base/host.h"
#include "platform/platform.h"

namespace tovi {

struct DecodeContext;
struct EntryHeader;

// How a run ended, for callers that report it (the tool's exit status). The
// stub reads extractionFailed and the abort flag instead.
enum class RunEnd : uint8_t {
  Completed,      // the end of the archive was reached
  EntryFailed,    // an entry was damaged or could not be written (extractionFailed)
  Aborted,        // continueExtraction was cleared
  UnknownHeader,  // a header of a shape the reader does not know ("Unknown header" was shown)
  Damaged,        // a header or packed data past the end of the file, or sizes that lead nowhere (shown; extractionFailed)
  OutOfMemory,    // the decoder state or the entry list could not be allocated (extractionFailed)
};

// What an entry does to a file already in its place.
enum class Overwrite : uint8_t {
  Always,  // replace it (the default)
  Skip,    // keep it
  Newer,   // replace it only when it is older than the entry
};

// What a run works with and what it leaves behind: the archive, the
// destination and the policy going in; the abort flag, the progress and the
// results coming out. The session of the stub and the tool is one of these
// plus its configuration; the archive layer sees no more than this.
struct ExtractionRun {
  // The archive, standing at its first header when the run starts.
  FILE* archiveFile = nullptr;
  // Owned (malloc'd); made absolute when the run enters it.
  char* destinationDir = nullptr;
  ExtractionHost* host = nullptr;
  // An Overwrite: from the configuration block, then the command line.
  uint8_t overwrite = 0;
  // The messages in English rather than Japanese (the stub's user does not
  // have Japanese as the language of the user interface).
  bool englishTexts = false;
#if !defined(TOVI_COMPACT)
  // A damaged entry's data is kept under a marked name instead of removed
  // when an older file holds its place.
  bool keepDamaged = false;
#endif

  // 1 while the run may go on; the abort button (or Ctrl-C) sets 0.
  std::atomic<int32_t> continueExtraction{1};
  ProgressCounters progress;
  // The file an abort reported after the run must remove (empty: none).
  char currentOutputPath[platform::kMaxPath] = {};
  // Entries passed over (unknown method, a refused path, a link in the way).
  uint32_t entriesSkipped = 0;
  bool extractionFailed = false;
  // How the worker's run ended (a RunEnd), read after its final message.
  uint8_t runEnd = 0;
#if !defined(TOVI_COMPACT)
  // Where and why the walk through the headers ended (a HeaderStatus and
  // the offset of that header), for the tool's report.
  uint8_t walkEnd = 0;
  uint64_t walkOffset = 0;
#endif
  // Decoder state of the run (tables, dictionary); owned by the run.
  DecodeContext* decoder = nullptr;
  // Where set, each entry (the file standing at its packed data) goes here
  // instead of being extracted, and the run goes on while it returns true:
  // the stub lists and tests the archive with the walk, the decoder and the
  // messages of its extraction.
  bool (*takeEntry)(ExtractionRun& run, const EntryHeader& header) = nullptr;
};

// Enters run.destinationDir (creating it when missing) and starts the worker
// thread. false, with no thread started, when the destination cannot be
// entered; the user has been shown why. When no thread can be started the run
// is done here, on the calling thread.
bool startExtraction(ExtractionRun& run);

// The body of the worker: the whole run, ending with host->runFinished. The
// current directory must be the destination. Creates run.decoder and
// releases it at the end.
RunEnd extractionWorker(ExtractionRun& run);

// Shows the run's message of `kind` in the run's language (kMessageTexts),
// about the file at `path` for a kind that names one, else with path null.
void showRunMessage(ExtractionRun& run, MessageKind kind, const char* path);

}  // namespace tovi
