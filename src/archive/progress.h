// The progress of a run, as the percentage of all original sizes produced.
#pragma once

#include <cstdint>

namespace tovi {

struct ExtractionRun;

// Sums of original sizes in 64 bits (no wrap, however many entries claim how
// much), and the last percentage shown.
struct ProgressCounters {
  uint64_t progressTotal = 0;
  uint64_t progressDone = 0;
  uint32_t lastProgressValue = 0;
};

// The percentage (0-100) of run.progress for entryBytesDone bytes of the
// current entry, sent to run.host only when it changes.
void reportProgress(ExtractionRun& run, uint64_t entryBytesDone);

// The decoder's progress callback over a run (a ProgressCallback): reports as
// reportProgress and returns the entry byte count at which the shown value
// can change next, so that a run makes at most about a hundred looks.
uint64_t reportRunProgress(void* run, uint64_t entryBytesDone);

}  // namespace tovi
