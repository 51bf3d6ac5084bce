#pragma once
// The JSON file of a message store. It is read once at start; a file that is not a JSON object
// is moved aside ("<name>.bad-<time>") rather than replaced by an empty store. It is written
// from snapshots taken under the store's lock but rendered and written outside it, so readers
// never wait for the disk; concurrent changes share one write. A change returns only once a
// snapshot that holds it is on disk.
//
// Thread safety: Persist may be called from any thread; writes are serialised by FWriteLock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"

namespace varenda {
class TClock;
}

namespace varenda::messaging {

// What a store hands the writer: its records, already rendered, at one generation.
struct TStoreSnapshot {
  std::uint64_t Generation = 0;
  std::vector<std::shared_ptr<const std::string>> Records;  // in file order
  Json Extra = Json::object();                              // members written after "messages"
};

class TStoreFile {
 public:
  TStoreFile(std::filesystem::path path, const TClock& clock) : FPath(std::move(path)), FClock(clock) {}

  const std::filesystem::path& Path() const { return FPath; }

  // The file's object. Nothing when the file is missing, or when it could not be parsed as an
  // object: it is then moved aside and `aside` names where it went (empty when it is missing or
  // could not be moved).
  std::optional<Json> Load(std::filesystem::path& aside) const;

  // Writes the snapshot `take` gives, unless one at `generation` or later is on disk already.
  // take is called with the write lock held and must lock the store only to copy its records.
  bool Persist(std::uint64_t generation, const std::function<TStoreSnapshot()>& take, std::string& error);

  // A record as it appears inside the file's "messages" array (indented by 2, as the whole file).
  static std::string RenderRecord(const Json& record);

 private:
  std::string Render(const TStoreSnapshot& snapshot) const;

  const std::filesystem::path FPath;
  const TClock& FClock;
  std::mutex FWriteLock;
  std::uint64_t FWritten = 0;  // guarded by FWriteLock
};

}  // namespace varenda::messaging
