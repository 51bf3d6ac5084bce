#include "http/read_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace varenda::http {
namespace {

TEST(ReadSlotsTest, AReadPastTheBoundWaitsForASlotToBeGiven) {
  TReadSlots slots(2);
  std::optional<TReadSlots::TSlot> first(slots.Take());
  const TReadSlots::TSlot second = slots.Take();
  std::atomic<bool> third = false;
  std::thread waiting([&] {
    const TReadSlots::TSlot slot = slots.Take();
    third = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(third);
  first.reset();
  waiting.join();
  EXPECT_TRUE(third);
  // The slot the third read gave back is free again.
  const TReadSlots::TSlot again = slots.Take();
}

}  // namespace
}  // namespace varenda::http
