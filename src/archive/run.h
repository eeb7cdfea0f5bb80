// The extraction run: enter the destination, then, on one worker thread, add
// up the entries' sizes for the progress display and extract the entries one
// after the other. The worker reaches its user only through session.host.
#pragma once

#include <cstdint>

namespace tovi {

struct SfxSession;

// How a run ended, for callers that report it (the tool's exit status). The
// stub reads session.extractionFailed and the abort flag instead.
enum class RunEnd : uint8_t {
  Completed,      // the end of the archive was reached
  EntryFailed,    // an entry was damaged or could not be written (extractionFailed)
  Aborted,        // continueExtraction was cleared
  UnknownHeader,  // a header of a shape the reader does not know ("Unknown header" was shown)
  Damaged,        // a header or packed data past the end of the file, or sizes that lead nowhere (shown; extractionFailed)
  OutOfMemory,    // the decoder state could not be allocated (extractionFailed)
};

// Enters session.destinationDir (creating it when missing) and starts the
// worker thread. false, with no thread started, when the destination cannot
// be entered; the user has been shown why. When no thread can be started the
// run is done here, on the calling thread.
bool startExtraction(SfxSession& session);

// The body of the worker: the whole run, ending with host->runFinished. The
// current directory must be the destination. Creates session.decoder and
// releases it at the end.
RunEnd extractionWorker(SfxSession& session);

// Sum of the original sizes of all entries from the current position of
// archiveFile, which is left where it was; the entries are those the run
// will read.
uint64_t sumOriginalSizes(SfxSession& session);

}  // namespace tovi
