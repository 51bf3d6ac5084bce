#pragma once
// Bounds how many requests read the school database at once. Past the bound a read waits for a
// slot: on a two-core office PC, a hundred reads at once only share the processors ever more
// thinly, hold a hundred answers in memory, and leave the writer that holds the absence lock
// without processor time. Writes never wait for a slot.
//
// Thread safety: Take may be called from any thread; FLock guards FFree.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace varenda::http {

class TReadSlots {
 public:
  explicit TReadSlots(size_t count) : FFree(count) {}

  // Holds one slot until destroyed.
  class TSlot {
   public:
    explicit TSlot(TReadSlots* owner) : FOwner(owner) {}
    TSlot(TSlot&& other) noexcept : FOwner(other.FOwner) { other.FOwner = nullptr; }
    TSlot(const TSlot&) = delete;
    TSlot& operator=(const TSlot&) = delete;
    TSlot& operator=(TSlot&&) = delete;
    ~TSlot() {
      if (FOwner != nullptr)
        FOwner->Give();
    }

   private:
    TReadSlots* FOwner;
  };

  // Waits until a slot is free.
  TSlot Take() {
    std::unique_lock lock(FLock);
    FSlotFree.wait(lock, [&] { return FFree > 0; });
    --FFree;
    return TSlot(this);
  }

  // The bound for this machine: four reads per processor, and never fewer than eight, since a
  // read of a database on a network share mostly waits.
  static size_t ForThisMachine();

 private:
  void Give() {
    {
      std::lock_guard lock(FLock);
      ++FFree;
    }
    FSlotFree.notify_one();
  }

  std::mutex FLock;
  std::condition_variable FSlotFree;
  size_t FFree;  // guarded by FLock
};

}  // namespace varenda::http
