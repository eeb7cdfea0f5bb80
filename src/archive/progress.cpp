#include "archive/progress.h"

#include "archive/run.h"

namespace tovi {

void reportProgress(ExtractionRun& run, uint64_t entryBytesDone) { reportRunProgress(&run, entryBytesDone); }

uint64_t reportRunProgress(void* context, uint64_t entryBytes) {
  ExtractionRun& run = *static_cast<ExtractionRun*>(context);
  ProgressCounters& p = run.progress;
  constexpr uint64_t kNever = ~static_cast<uint64_t>(0);
  uint64_t total = p.progressTotal;
  if (total == 0) return kNever;
  uint64_t done = p.progressDone + entryBytes;
  if (done > total) done = total;
  // Total and done are shifted right together (in the one loop) so that
  // done * 100 fits 32 bits: a percentage needs no more precision, and the
  // stub then needs no 64-bit division.
  uint32_t shift = 0;
  while (total > 0x1FFFFFFu) {
    total >>= 1;
    done >>= 1;
    ++shift;
  }
  const uint32_t scaledTotal = static_cast<uint32_t>(total);
  const uint32_t scaledDone = static_cast<uint32_t>(done);
  const uint32_t value = scaledDone * 100 / scaledTotal;
  if (value != p.lastProgressValue) {
    p.lastProgressValue = value;
    if (run.host) run.host->setProgress(value);
  }
  // The shown value equals lastProgressValue now; it grows with done and
  // becomes last + 1 first where (done >> shift) * 100 reaches
  // (last + 1) * (total >> shift). So at most about a hundred looks per run.
  if (p.lastProgressValue >= 100) return kNever;
  const uint32_t need = ((p.lastProgressValue + 1) * scaledTotal + 99) / 100;
  // need << shift lies beyond the bytes done exactly when need lies beyond
  // them shifted.
  return need > scaledDone ? (static_cast<uint64_t>(need) << shift) - p.progressDone : entryBytes + 1;
}

}  // namespace tovi
