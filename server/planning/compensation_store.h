#pragma once
// Teacher compensation sessions, kept as a JSON array in compensations_data.json in the data
// folder. The dashboard owns every member but the id, the three texts that name the lost lesson
// and updated_at; the rest is stored as sent.
//
// A file that is not a JSON array is never taken for an empty list: writing the list back would
// wipe every session in it. It is moved aside ("<name>.bad-<time>") and the request fails.
//
// Thread safety: every operation reads, changes and rewrites the file under FLock, so two saves
// never lose one another; the file is replaced atomically, so a reader never sees half of it.

#include <filesystem>
#include <mutex>
#include <string>

#include "common/json.h"

namespace varenda {
class TClock;
}

namespace varenda::planning {

// What an operation did: 200 with its answer, or the status and text to answer.
struct TPlanningOutcome {
  int Status = 200;
  std::string Error;
  Json Answer;

  bool Ok() const { return Status == 200; }
  static TPlanningOutcome Fail(int status, std::string error) {
    return {status, std::move(error), Json()};
  }
};

class TCompensationStore {
 public:
  TCompensationStore(std::filesystem::path file, const TClock& clock)
      : FFile(std::move(file)), FClock(clock) {}

  const std::filesystem::path& File() const { return FFile; }

  // The file's text (without byte-order mark); "[]" when there is no file or it is blank.
  // Answer holds the text as a JSON string.
  TPlanningOutcome ListText();

  // Replaces the session the body names (by id, else by teacher, date and time of the lost
  // lesson) or adds it with the next id. Answer: {"success": true, "id": id}.
  TPlanningOutcome Save(Json body);

  // Removes every session with the id. Answer: {"success": true, "deleted_id": id}, or the plain
  // success answer when there is no file.
  TPlanningOutcome Delete(long long id);

 private:
  // The sessions on disk: an empty array when there is no file or it is blank. A file that is
  // not an array is moved aside and the outcome is a failure. fileText, when given, receives the
  // file's text as it is. FLock held.
  TPlanningOutcome LoadLocked(Json& sessions, std::string* fileText = nullptr);

  const std::filesystem::path FFile;
  const TClock& FClock;
  std::mutex FLock;  // guards the file FFile
};

}  // namespace varenda::planning
