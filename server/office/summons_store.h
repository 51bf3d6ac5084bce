#pragma once
// Parent summons and administrative calls, kept in the local store (parent_summons).
//
// Every arrival, acknowledgement and change of status takes the next number of one counter
// (store_events "summons") into the row: a dashboard that remembers the last number it saw asks
// for exactly what happened after it, whatever the order of the ids.
//
// Thread safety: every operation runs under the store's lock.

#include <optional>
#include <string>

#include "common/json.h"

namespace varenda {
class TClock;
}
namespace varenda::store {
class TDataStorage;
}

namespace varenda::office {

// What a write did: 200, or the status and text to answer.
struct TOfficeOutcome {
  int Status = 200;
  std::string Error;
  long long Id = 0;

  bool Ok() const { return Status == 200; }
  static TOfficeOutcome Fail(int status, std::string error) { return {status, std::move(error), 0}; }
};

// The statuses a summons can take; a status outside them is refused.
bool IsSummonsStatus(const std::string& status);

// A teacher's own summons: those recorded with the teacher's id, and, among older ones recorded
// without an id, those with exactly the teacher's whole name.
struct TSummonsOwner {
  long long TeacherId = 0;  // 0: no teacher; the filter by name applies instead
  std::string Name;
};

struct TSummonsFilter {
  std::string Status;   // lower-cased; empty, "all" or "الكل" for every status
  std::string Teacher;  // empty, "all" or "الكل" for every teacher
  std::string Date;     // appointment date, empty for any
  TSummonsOwner Owner;  // when set, only the owner's summons, whatever Teacher says
};

// What a poll asks for: the events after LastEvent when it is given, else the older form (the
// arrivals above an id, the acknowledgements after a time).
struct TSummonsPoll {
  std::string Teacher;
  TSummonsOwner Owner;  // as in TSummonsFilter
  std::optional<long long> LastEvent;
  long long LastArrivalId = 0;
  std::string LastAckTime;
};

class TSummonsStore {
 public:
  TSummonsStore(store::TDataStorage& storage, const TClock& clock) : FStorage(storage), FClock(clock) {}

  // The records, arrived first, then pending, then the rest; nothing (with the store's message)
  // when the store cannot be read.
  std::optional<Json> List(const TSummonsFilter& filter, std::string& error);

  // A new record (id 0) or an update of the record id (404 when there is none). The values have
  // been checked and completed by the caller.
  TOfficeOutcome Save(long long id, const Json& values);

  TOfficeOutcome MarkArrival(long long id);
  TOfficeOutcome UpdateStatus(long long id, const std::string& status, const std::string& notes);
  TOfficeOutcome Acknowledge(long long id);
  TOfficeOutcome Delete(long long id);

  // Whether the record is the owner's; nothing when there is no such record or the store fails
  // (error set).
  std::optional<bool> IsOwnedBy(long long id, const TSummonsOwner& owner, std::string& error);

  // The counter object of the polls.
  std::optional<Json> Count(const TSummonsPoll& poll, std::string& error);
  // The arrived records of the teacher after the last event (or id), newest first, at most 20,
  // with the number of the latest event.
  std::optional<Json> Notifications(const TSummonsPoll& poll, std::string& error);

 private:
  store::TDataStorage& FStorage;
  const TClock& FClock;
};


}  // namespace varenda::office
