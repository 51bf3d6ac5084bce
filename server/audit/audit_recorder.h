#pragma once
// Decides what of a request goes into the audit log, and writes it: every write (a POST) a
// signed-in person sent, whatever its outcome; refused access (403) anywhere; sign-ins, failed
// sign-ins and throttling. Reads that succeed, and requests with no sign-in, are not recorded.
//
// Secrets never reach the log: members that carry a password, a PIN, a token or a key are
// written as "changed", and files as their size.
//
// Thread safety: Observe runs on many request threads at once; the retention pass is guarded by
// its own mutex.

#include <functional>
#include <mutex>
#include <string>

#include "common/datetime.h"
#include "store/audit_log.h"

namespace varenda {
class TClock;
}
namespace varenda::auth {
struct TCaller;
}
namespace varenda::http {
struct TRequest;
struct TResponse;
struct TEditNote;
}  // namespace varenda::http

namespace varenda::audit {

// The entry of a request, or an entry with an empty Kind when the request is not recorded.
store::TAuditEntry EntryOf(const http::TRequest& request, const auth::TCaller& caller,
                           const http::TResponse& response, const std::string& at);

// The body's members as a short text, secrets replaced by "changed".
std::string RedactedSummary(const std::string& body);

class TAuditRecorder {
 public:
  // keepDays is asked at each retention pass (a setting the director may change).
  TAuditRecorder(store::TAuditLog& log, const TClock& clock, std::function<int()> keepDays);

  // edit: what the write's handler said it changed, kept with a write that succeeded.
  void Observe(const http::TRequest& request, const auth::TCaller& caller,
               const http::TResponse& response, const http::TEditNote& edit);

 private:
  void DropOldOncePerDay(TDateTime now);

  store::TAuditLog& FLog;
  const TClock& FClock;
  std::function<int()> FKeepDays;
  std::mutex FRetentionLock;
  std::string FLastRetentionDay;  // guarded by FRetentionLock
};

}  // namespace varenda::audit
