#pragma once
// Certificate requests, kept in the local store (certificate_requests): staff ask, the
// secretariat completes.
//
// Thread safety: every operation runs under the store's lock.

#include <optional>
#include <string>

#include "common/json.h"
#include "office/summons_store.h"

namespace varenda::office {

// The statuses a request can take; a status outside them is refused.
bool IsCertificateStatus(const std::string& status);

class TCertificateStore {
 public:
  TCertificateStore(store::TDataStorage& storage, const TClock& clock) : FStorage(storage), FClock(clock) {}

  // The requests, newest first; status lower-cased, empty, "all" or "الكل" for every status.
  std::optional<Json> List(const std::string& status, std::string& error);

  // A new request (id 0: the values' request_date, requester and status are written) or an
  // update of the student's details and notes of the request id (404 when there is none).
  TOfficeOutcome Save(long long id, const Json& values);

  // completedDate empty with the status "completed": now.
  TOfficeOutcome UpdateStatus(long long id, const std::string& status, const std::string& completedBy,
                              std::string completedDate);
  TOfficeOutcome Delete(long long id);

  // The account that asked for the request ("" for requests made by the office or before
  // accounts were recorded); nothing when there is no such request or the store fails (error
  // set).
  std::optional<std::string> RequesterOf(long long id, std::string& error);

  // {total, pending, completed, new_count, max_id}: new_count the pending requests above
  // lastId; 0 when the poll gave none (its first, which only learns max_id). A dashboard that
  // started on an empty list polls with 0, and every request is new to it.
  std::optional<Json> Count(std::optional<long long> lastId, std::string& error);

 private:
  store::TDataStorage& FStorage;
  const TClock& FClock;
};

}  // namespace varenda::office
