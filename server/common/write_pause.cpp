/*
 * Counts the passes in progress and keeps new ones back while a pause is set. The constructors and
 * destructors of TPass and THold make the paired calls, and both sides wait on one condition
 * variable under FLock.
 */
#include "common/write_pause.h"

namespace varenda {

TWritePause::TPass::TPass(TWritePause* pause) : FPause(pause) {
  // A null pause makes the pass do nothing, here and in the destructor.
  if (FPause)
    FPause->Enter();
}

TWritePause::TPass::~TPass() {
  if (FPause)
    FPause->Leave();
}

TWritePause::THold::THold(TWritePause& pause) : FPause(pause) {
  FPause.Pause();
}

TWritePause::THold::~THold() {
  FPause.Resume();
}

bool TWritePause::Paused() const {
  std::lock_guard lock(FLock);
  return FPaused;
}

void TWritePause::Enter() {
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [this] { return !FPaused; });
  ++FPasses;
}

void TWritePause::Leave() {
  std::lock_guard lock(FLock);
  --FPasses;
  if (FPasses == 0)
    FChanged.notify_all();
}

void TWritePause::Pause() {
  std::unique_lock lock(FLock);
  // Set before the passes drain, so that no new one starts meanwhile.
  FChanged.wait(lock, [this] { return !FPaused; });
  FPaused = true;
  FChanged.wait(lock, [this] { return FPasses == 0; });
}

void TWritePause::Resume() {
  {
    std::lock_guard lock(FLock);
    FPaused = false;
  }
  FChanged.notify_all();
}

}  // namespace varenda
