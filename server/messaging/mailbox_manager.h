#pragma once
// Private mail between staff: subject, body, priority, one optional attachment; sent to one
// person or to a group; each side has its own view (inbox, outbox) and deletes from it alone.
// Messages live in memory and in private_messages.json; attachments in mailbox_attachments
// beside it (the copies of one group send share one stored file).
//
// Thread safety: every operation may be called from any thread. FLock guards the list (messages
// are immutable once listed: a change replaces the message by a changed copy); the file is
// written outside it, through TStoreFile.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"
#include "messaging/attachments.h"
#include "messaging/store_file.h"

namespace varenda {
class TClock;
}

namespace varenda::messaging {

struct TPrivateMessage {
  long long Id = 0;
  std::string SenderId;
  std::string SenderName;
  std::string SenderRole;
  std::string RecipientId;
  std::string RecipientName;
  std::string Subject;
  std::string Body;
  std::string Priority = "normal";
  TDateTime SentAt;
  std::string SentAtIso;
  bool IsRead = false;
  TDateTime ReadAt;
  std::string ReadAtIso;
  long long ParentId = 0;
  std::string AttachmentName;
  std::string AttachmentFile;
  std::int64_t AttachmentSize = 0;
  std::string AttachmentSizeStr;
  bool DeletedBySender = false;
  bool DeletedByRecipient = false;

  bool HasAttachment() const { return !AttachmentFile.empty() && !AttachmentName.empty(); }
  Json ToJSON(const std::string& user) const;
  Json ToRecord() const;
  static std::optional<TPrivateMessage> FromJSON(const Json& record, TDateTime readingTime);
};

// "عادي", "عاجل ⚡" or "هام جداً 🔴".
std::string PriorityLabel(const std::string& priority);

struct TMailDraft {
  std::string SenderId;
  std::string SenderName;
  std::string SenderRole;
  std::string Subject;
  std::string Body;
  std::string Priority;
  long long ParentId = 0;
  std::string AttachmentName;
  std::string AttachmentFile;
  std::int64_t AttachmentSize = 0;
};

struct TMailRecipient {
  std::string Id;
  std::string Name;
};

inline constexpr size_t kMailKeptMessages = 5000;
inline constexpr long long kMailPageLimit = 200;

class TMailboxManager {
 public:
  TMailboxManager(std::filesystem::path file, const TClock& clock);

  void Load();
  bool Save(std::string& error);

  TAttachmentFolder& Attachments() { return FAttachments; }

  std::optional<TPrivateMessage> FindMessageById(long long id) const;

  // The message once it is on disk; nothing when refused (no subject, body, sender or
  // recipient). writeError is set when it was kept but could not be written.
  std::optional<TPrivateMessage> SendMessage(const TMailDraft& draft, const TMailRecipient& to,
                                             std::string& writeError);
  // One copy per recipient, made together and written once; the number made.
  long long SendGroupMessage(const TMailDraft& draft, const std::vector<TMailRecipient>& to,
                             std::string& writeError);

  Json GetInbox(const std::string& user, long long page, long long limit) const;
  Json GetOutbox(const std::string& user, long long page, long long limit) const;
  bool MarkAsRead(const std::string& user, long long id, std::string& writeError);
  bool DeleteMessage(const std::string& user, long long id, bool fromInbox, std::string& writeError);
  long long GetUnreadCount(const std::string& user) const;

  size_t Count() const;

 private:
  using TListed = TListedMessage<TPrivateMessage>;
  std::optional<TPrivateMessage> Prepare(const TMailDraft& draft, const TMailRecipient& to) const;
  // Purges what both sides deleted and the oldest beyond the limit; returns the attachment
  // files no kept message names any more.
  std::vector<std::string> CleanUpLocked();
  TStoreSnapshot SnapshotLocked() const;
  bool Commit(std::uint64_t generation, std::vector<std::string> dropped, std::string& error);
  Json Page(const std::string& user, long long page, long long limit, bool inbox) const;

  const TClock& FClock;
  TStoreFile FFile;
  TAttachmentFolder FAttachments;

  mutable std::mutex FLock;
  std::vector<TListed> FMessages;  // guarded by FLock; oldest first, ids increasing
  long long FNextId = 1;            // guarded by FLock; kept in the file, so ids never come back
  std::uint64_t FGeneration = 0;    // guarded by FLock
};

}  // namespace varenda::messaging
