#pragma once
// Lets one operation (a restore, which replaces the server's files under its stores) run alone:
// every request runs inside a pass, and a hold waits for the passes in progress to end and keeps
// new ones back until it is released. New passes wait as soon as a hold is asked for, so a hold
// is never starved by requests that keep coming.
//
// Thread safety: every member may be called from any thread. A thread holding a pass must not
// ask for a pause (it would wait for itself).

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace varenda {

class TWritePause {
 public:
  // Held by a request while it runs.
  class TPass {
   public:
    explicit TPass(TWritePause* pause);
    ~TPass();
    TPass(const TPass&) = delete;
    TPass& operator=(const TPass&) = delete;

   private:
    TWritePause* FPause;
  };

  // Held by the operation that runs alone; one at a time.
  class THold {
   public:
    explicit THold(TWritePause& pause);
    ~THold();
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;

   private:
    TWritePause& FPause;
  };

  // Whether a pause is held or waiting (for the dashboard's status).
  bool Paused() const;

 private:
  void Enter();
  void Leave();
  void Pause();
  void Resume();

  mutable std::mutex FLock;
  std::condition_variable FChanged;
  size_t FPasses = 0;    // guarded by FLock
  bool FPaused = false;  // guarded by FLock
};

}  // namespace varenda
