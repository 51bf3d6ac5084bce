#pragma once
// The timer that replays pending absences every ten minutes while the server runs, in every
// run mode. The first tick after a start only notes the time; a tick at least ten minutes after
// the last run starts the next one. A run with nothing pending does not open the school
// database.
//
// Thread safety: Start and Stop are called by the thread that starts and stops the server.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/datetime.h"

namespace varenda {
class TClock;
}

namespace varenda::school {
class TAbsenceSync;
}

namespace varenda::app {

class TPeriodicSync {
 public:
  TPeriodicSync(school::TAbsenceSync& sync, const TClock& clock,
                std::chrono::milliseconds tick = std::chrono::seconds(5),
                std::chrono::minutes interval = std::chrono::minutes(10));
  ~TPeriodicSync();
  TPeriodicSync(const TPeriodicSync&) = delete;
  TPeriodicSync& operator=(const TPeriodicSync&) = delete;

  void Start();
  // Waits for a run in progress to end.
  void Stop();
  // The tick: what the timer thread runs every tick period.
  void Tick();

 private:
  school::TAbsenceSync& FSync;
  const TClock& FClock;
  const std::chrono::milliseconds FTick;
  const double FIntervalDays;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStopping = false;    // guarded by FLock
  TDateTime FLastRun;        // touched by the timer thread only (zero: not yet noted)
  std::thread FThread;
};

}  // namespace varenda::app
