#include "sfx/progress.h"

#include "sfx/session.h"

namespace tovi {
namespace {

// Total and done are shifted right by this much, together, so that done * 100
// fits 32 bits: a percentage needs no more precision, and the stub then needs
// no 64-bit division.
uint32_t progressShift(uint64_t total) {
  uint32_t shift = 0;
  while ((total >> shift) > 0x1FFFFFFu) ++shift;
  return shift;
}

}  // namespace

void reportProgress(SfxSession& session, uint64_t entryBytesDone) {
  ProgressCounters& p = session.progress;
  if (p.progressTotal == 0) return;
  uint64_t done = p.progressDone + entryBytesDone;
  if (done > p.progressTotal) done = p.progressTotal;
  const uint32_t shift = progressShift(p.progressTotal);
  const uint32_t value =
      static_cast<uint32_t>(done >> shift) * 100 / static_cast<uint32_t>(p.progressTotal >> shift);
  if (value == p.lastProgressValue) return;
  p.lastProgressValue = value;
  if (session.host) session.host->setProgress(value);
}

uint64_t reportSessionProgress(void* context, uint64_t entryBytes) {
  SfxSession& session = *static_cast<SfxSession*>(context);
  reportProgress(session, entryBytes);
  const ProgressCounters& p = session.progress;
  constexpr uint64_t kNever = ~static_cast<uint64_t>(0);
  // The shown value equals lastProgressValue now; it grows with done and
  // becomes last + 1 first where (done >> shift) * 100 reaches
  // (last + 1) * (total >> shift). So at most about a hundred looks per run.
  if (p.progressTotal == 0 || p.lastProgressValue >= 100) return kNever;
  const uint32_t shift = progressShift(p.progressTotal);
  const uint32_t scaledTotal = static_cast<uint32_t>(p.progressTotal >> shift);
  const uint32_t need = ((p.lastProgressValue + 1) * scaledTotal + 99) / 100;
  const uint64_t nextDone = static_cast<uint64_t>(need) << shift;
  return nextDone > p.progressDone + entryBytes ? nextDone - p.progressDone : entryBytes + 1;
}

}  // namespace tovi
