/*
 * Checks that simultaneous reads are held to a fixed number of slots, first on the slot pool alone
 * and then through the module's request dispatch. The dispatch test replaces the database opener
 * with one that counts each session and blocks it until released, so sessions pile up and their
 * peak can be measured. Reader threads start first, the test waits until the bound is reached,
 * leaves time for any extra session to appear, and only then releases them all. The peak is
 * compared with the bound after every reader has been joined.
 */
#include "http/read_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "data/database.h"
#include "http/school_module.h"

namespace varenda::http {
namespace {

TEST(ReadSlotsTest, AReadPastTheBoundWaitsForASlotToBeGiven) {
  TReadSlots slots(2);
  // Held in an optional so that reset() can destroy the slot, and so give it back, in the middle
  // of the test.
  std::optional<TReadSlots::TSlot> first(slots.Take());
  const TReadSlots::TSlot second = slots.Take();
  std::atomic<bool> third = false;
  std::thread waiting([&] {
    const TReadSlots::TSlot slot = slots.Take();
    third = true;
  });
  // Gives the thread time to reach Take. A thread that starts late still leaves third false, so a
  // slow machine cannot fail the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(third);
  first.reset();
  // Returns only if giving back the first slot woke the waiting Take. The thread's own slot is
  // destroyed before the join completes, so the Take below finds one free.
  waiting.join();
  EXPECT_TRUE(third);
  // The slot the third read gave back is free again.
  const TReadSlots::TSlot again = slots.Take();
}

// School database sessions that stay open until the test lets them go, counted as they open
// and close.
class TSessionCounter {
 public:
  // Counts the session before blocking, so the peak includes sessions whose callers are still held
  // here. Once Release has run, later calls pass straight through, because FReleased is not set
  // back.
  std::unique_ptr<data::TConnection> Open() {
    std::unique_lock lock(FLock);
    ++FOpen;
    FMostOpen = std::max(FMostOpen, FOpen);
    FChanged.notify_all();
    // Waiting gives up FLock, which lets other readers enter Open and be counted meanwhile.
    FChanged.wait(lock, [&] { return FReleased; });
    return std::make_unique<TCounted>(*this);
  }
  void WaitForOpen(size_t count) {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return FOpen >= count; });
  }
  // Gives sessions past the bound the time to open, if anything lets them.
  void WaitForMoreThan(size_t count, std::chrono::milliseconds most) {
    std::unique_lock lock(FLock);
    // Running out of time is the expected outcome, so the result is ignored; FMostOpen keeps the
    // evidence.
    FChanged.wait_for(lock, most, [&] { return FOpen > count; });
  }
  void Release() {
    {
      // The flag changes under the lock, so a thread that has just found it false cannot miss the
      // notification before it sleeps.
      std::lock_guard lock(FLock);
      FReleased = true;
    }
    FChanged.notify_all();
  }
  size_t MostOpen() {
    std::lock_guard lock(FLock);
    return FMostOpen;
  }

 private:
  // A session that lowers the open count when destroyed. It holds a reference to the counter, so
  // the counter must outlive it, and its destructor takes FLock, so it must not be destroyed by a
  // thread already holding that lock.
  class TCounted final : public data::TConnection {
   public:
    explicit TCounted(TSessionCounter& owner) : FOwner(owner) {}
    ~TCounted() override {
      std::lock_guard lock(FOwner.FLock);
      --FOwner.FOpen;
    }
    // The handlers of this test read nothing.
    std::unique_ptr<data::TQuery> CreateQuery() override { return nullptr; }
    void BeginTrans() override {}
    void Commit() override {}
    void Rollback() override {}
    bool InTransaction() const override { return false; }

   private:
    TSessionCounter& FOwner;
  };

  std::mutex FLock;
  std::condition_variable FChanged;
  size_t FOpen = 0;        // guarded by FLock
  // Only rises, so it can be read after all the sessions have closed.
  size_t FMostOpen = 0;    // guarded by FLock
  bool FReleased = false;  // guarded by FLock
};

struct TReadRoute {
  const char* Path;
  TGetKind Kind;
};

class DispatchReadSlotsTest : public ::testing::TestWithParam<TReadRoute> {};

// More reads at once than there are slots never hold more school database sessions than the
// bound, on either kind of GET row.
TEST_P(DispatchReadSlotsTest, ReadsPastTheBoundWaitForASession) {
  const TReadRoute& read = GetParam();
  TSessionCounter sessions;
  TRouteTable routes;
  routes.Add(
      {TMethod::Get, {read.Path}, read.Kind, TGate::Auth(), true, [](TRequestContext& context) {
         context.Response.Send(200, "text/plain", std::string("ok"));
       }});
  TModuleOptions options;
  // Resolves whatever token arrives to the same user, so the made-up Bearer value passes the
  // route's Auth gate.
  options.ResolveCaller = [](const std::string&) {
    auth::TCaller caller;
    caller.Role = auth::TAuthRole::arUser;
    caller.UserId = "user";
    return caller;
  };
  options.OpenSession = [&] { return sessions.Open(); };
  const TSchoolModule module(std::move(options), std::move(routes));

  // The bound depends on the machine, so the test asks for it instead of fixing a number. With a
  // bound of 8, 12 readers start, 8 hold sessions and 4 wait.
  const size_t bound = TReadSlots::ForThisMachine();
  TRequest request;
  request.Method = "GET";
  request.Path = read.Path;
  request.Headers["Authorization"] = "Bearer any";
  // Sized before the threads start: each thread writes to its own element by reference, and
  // growing the vector would move the elements.
  std::vector<TResponse> answers(bound + 4);
  std::vector<std::thread> readers;
  for (TResponse& answer : answers)
    readers.emplace_back([&] { module.ProcessRequest(request, answer); });
  // Has to come before Release; otherwise early sessions could close before the later ones open,
  // and the peak would stay below the bound.
  sessions.WaitForOpen(bound);
  sessions.WaitForMoreThan(bound, std::chrono::milliseconds(500));
  sessions.Release();
  for (std::thread& reader : readers)
    reader.join();
  // Equality also shows that the slots are fully used, not merely that the limit holds.
  EXPECT_EQ(sessions.MostOpen(), bound);
  for (const TResponse& answer : answers)
    EXPECT_EQ(answer.Status, 200) << answer.Body;
}

INSTANTIATE_TEST_SUITE_P(BothKinds, DispatchReadSlotsTest,
                         ::testing::Values(TReadRoute{"/api/fixed-read", TGetKind::Fixed},
                                           TReadRoute{"/api/branch-read", TGetKind::DbBranch}),
                         [](const ::testing::TestParamInfo<TReadRoute>& info) {
                           // Test names may hold only letters and digits, so the route paths could
                           // not serve here.
                           return info.param.Kind == TGetKind::Fixed ? "Fixed" : "DatabaseBranch";
                         });

}  // namespace
}  // namespace varenda::http
