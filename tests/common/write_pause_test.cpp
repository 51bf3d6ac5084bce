// The write pause: a hold waits for the passes in progress and keeps new ones out while held.
// Each thread waits for what it must see through the pause itself, never for a time.

#include "common/write_pause.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varenda {
namespace {

TEST(WritePauseTest, HoldWaitsForPassesAndKeepsNewOnesOut) {
  TWritePause pause;
  std::atomic<bool> held{false};
  std::atomic<bool> lateEntered{false};
  std::atomic<bool> seenLateOutside{false};
  std::thread holder;
  std::thread late;
  {
    const TWritePause::TPass early(&pause);
    holder = std::thread([&] {
      const TWritePause::THold hold(pause);
      held = true;
      // The late pass was asked for before this hold was granted and may not be in yet.
      while (!seenLateOutside)
        std::this_thread::yield();
      EXPECT_FALSE(lateEntered.load());
    });
    while (!pause.Paused())
      std::this_thread::yield();
    // The hold is asked for: it waits for this pass, and a new pass waits for the hold.
    EXPECT_FALSE(held.load());
    late = std::thread([&] {
      const TWritePause::TPass pass(&pause);
      lateEntered = true;
    });
  }
  while (!held)
    std::this_thread::yield();
  seenLateOutside = true;
  holder.join();
  late.join();
  EXPECT_TRUE(lateEntered.load());
  EXPECT_FALSE(pause.Paused());
  // Without a pause object a pass is nothing.
  const TWritePause::TPass none(nullptr);
}

}  // namespace
}  // namespace varenda
