#pragma once
// Where the server's notion of "now" comes from. Handlers never read the system clock
// themselves: they ask the clock they were given, which tests set to the day they need.
//
// Thread safety: Now may be called from any thread; TFixedClock::Set too.

#include <atomic>

#include "common/datetime.h"

namespace varenda {

class TClock {
 public:
  virtual ~TClock() = default;
  // Local date and time.
  virtual TDateTime Now() const = 0;
  TDateTime Today() const { return Now().DatePart(); }
};

class TSystemClock final : public TClock {
 public:
  TDateTime Now() const override { return TDateTime::Now(); }
};

// A clock that shows the time it was set to.
class TFixedClock final : public TClock {
 public:
  explicit TFixedClock(TDateTime now) : FNow(now.Value) {}
  TDateTime Now() const override { return TDateTime{FNow.load()}; }
  void Set(TDateTime now) { FNow = now.Value; }

 private:
  std::atomic<double> FNow;
};

}  // namespace varenda
