#pragma once
// The JSON file of a message store. It is read once at start; a file that is not a JSON object
// is moved aside ("<name>.bad-<time>") rather than replaced by an empty store. A file that is
// there but cannot be read (held by another program, no permission) is left alone: its store
// reads it again at each later operation and refuses every change until it has, so a passing
// sharing violation never replaces the history by one new message. It is written
// from snapshots taken under the store's lock but rendered and written outside it, so readers
// never wait for the disk; concurrent changes share one write. A change returns only once a
// snapshot that holds it is on disk.
//
// Thread safety: Persist may be called from any thread; writes are serialised by FWriteLock.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"

namespace varenda {
class TClock;
}

namespace varenda::messaging {

// Thrown by a store operation that cannot be done now, before anything changed: the file could
// not be read (503), or the store has reached its size bound (507). The text is the answer's.
class TStoreRefusal : public std::runtime_error {
 public:
  TStoreRefusal(int status, const std::string& message) : std::runtime_error(message), FStatus(status) {}
  int Status() const { return FStatus; }

 private:
  int FStatus;
};

// A store file's bound: a message store is rewritten whole at every change, and past this size
// each change would keep the disk busy for seconds. Real use stays far below it.
inline constexpr size_t kMaxStoreFileBytes = 48u * 1024u * 1024u;

// The file as Load found it.
struct TStoreRead {
  std::optional<Json> Content;  // the file's object; nothing when missing, unreadable or moved aside
  bool Unreadable = false;      // there, but neither read nor moved aside: it must not be replaced
  std::filesystem::path Aside;  // where a file that did not parse went
};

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

  // The file's object; a file that is not one is moved aside. A file that can be neither read
  // nor moved aside is reported unreadable.
  TStoreRead Load() const;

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

// A message shared with readers, beside its record as the file shows it: the record is
// rendered once, when the message changes, and each write of the file reuses it.
template <class TMessage>
struct TListedMessage {
  std::shared_ptr<const TMessage> Message;
  std::shared_ptr<const std::string> Record;

  static TListedMessage Of(TMessage message) {
    auto record = std::make_shared<const std::string>(TStoreFile::RenderRecord(message.ToRecord()));
    return {std::make_shared<const TMessage>(std::move(message)), std::move(record)};
  }
};

// The bytes a snapshot's records take in the file.
template <class TListed>
size_t RecordBytes(const std::vector<TListed>& listed) {
  size_t bytes = 0;
  for (const TListed& l : listed) bytes += l.Record->size() + 2;
  return bytes;
}

// The messages of a stored document's "messages" array that read (TMessage::FromJSON), in id
// order, and in nextId the id after the highest (at least 1). Ids are looked up by binary
// search, and a file edited by hand may hold them out of order. complete, when given, finishes
// each message from the rest of the document before it is listed.
template <class TMessage>
std::vector<TListedMessage<TMessage>> ReadMessages(const std::optional<Json>& stored, TDateTime readingTime,
                                                   long long& nextId,
                                                   const std::function<void(TMessage&)>& complete = {}) {
  std::vector<TListedMessage<TMessage>> messages;
  nextId = 1;
  if (stored && stored->contains("messages") && (*stored)["messages"].is_array()) {
    for (const Json& record : (*stored)["messages"]) {
      std::optional<TMessage> message = TMessage::FromJSON(record, readingTime);
      if (!message)
        continue;
      nextId = std::max(nextId, message->Id + 1);
      if (complete) complete(*message);
      messages.push_back(TListedMessage<TMessage>::Of(std::move(*message)));
    }
  }
  std::stable_sort(messages.begin(), messages.end(),
                   [](const auto& a, const auto& b) { return a.Message->Id < b.Message->Id; });
  return messages;
}

}  // namespace varenda::messaging
