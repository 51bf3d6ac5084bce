#pragma once
// Private mail between staff: subject, body, priority, one optional attachment; sent to one
// person or to a group; each side has its own view (inbox, outbox) and deletes from it alone.
// Messages live in memory and in private_messages.json; attachments in mailbox_attachments
// beside it (the copies of one group send share one stored file).
//
// Thread safety: every operation may be called from any thread. FLock guards the list (messages
// are immutable once listed: a change replaces the message by a changed copy); the file is
// written outside it, through TStoreFile. While the file is there but cannot be read, every
// operation tries it again first and, failing, throws TStoreRefusal (503) before changing
// anything.
//
// The copies of a group send share one body, in memory and in the file: their records carry
// "group_id" (the first copy's id) and an empty "body", and the file's "group_bodies" object
// holds each group's body once. Files without it (every single mail, older files) keep the body
// in each record.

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

// A text that copies share instead of each holding its own.
class TSharedText {
 public:
  TSharedText() = default;
  TSharedText(std::string text) : FText(std::make_shared<const std::string>(std::move(text))) {}
  TSharedText(const char* text) : TSharedText(std::string(text)) {}

  const std::string& Text() const {
    static const std::string kNone;
    return FText ? *FText : kNone;
  }
  bool empty() const { return Text().empty(); }

 private:
  std::shared_ptr<const std::string> FText;
};

struct TPrivateMessage {
  long long Id = 0;
  std::string SenderId;
  std::string SenderName;
  std::string SenderRole;
  std::string RecipientId;
  std::string RecipientName;
  std::string Subject;
  TSharedText Body;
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
  long long GroupId = 0;  // the first copy's id for the copies of a group send, else 0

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
  TMailboxManager(std::filesystem::path file, const TClock& clock, size_t maxFileBytes = kMaxStoreFileBytes);

  // A malformed file is moved aside and the store starts empty; an unreadable one is left in
  // place and read again by the next operation.
  void Load();
  // Writes the file now; false, writing nothing, while the file was never read.
  bool Save(std::string& error);

  TAttachmentFolder& Attachments() { return FAttachments; }

  std::optional<TPrivateMessage> FindMessageById(long long id) const;

  // The message once it is on disk; nothing when refused (no subject, body, sender or
  // recipient). writeError is set when the file could not be written: the send is then not kept
  // in memory either, so no reader sees a message the next start would not have. Both sends
  // throw TStoreRefusal (507) when the file would grow past its bound.
  std::optional<TPrivateMessage> SendMessage(const TMailDraft& draft, const TMailRecipient& to,
                                             std::string& writeError);
  // One copy per recipient, made together and written once, sharing the body; the number made.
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
  void EnsureReadable() const;
  // The file's size with the messages from `first` on, and `added` bytes more.
  size_t StoredBytesLocked(size_t first, size_t added) const;
  // Appends the copies (ids given here), unless the file would outgrow its bound.
  void AppendLocked(std::vector<TPrivateMessage>& copies);
  // Takes back the copies of a send whose write failed.
  void Forget(const std::vector<TPrivateMessage>& copies);

  const TClock& FClock;
  const size_t FMaxFileBytes;
  TStoreFile FFile;
  TAttachmentFolder FAttachments;

  mutable std::mutex FLock;
  std::vector<TListed> FMessages;  // guarded by FLock; oldest first, ids increasing
  long long FNextId = 1;            // guarded by FLock; kept in the file, so ids never come back
  std::uint64_t FGeneration = 0;    // guarded by FLock
  bool FUnreadable = false;         // guarded by FLock
  mutable std::mutex FReloadLock;   // one retry of an unreadable file at a time
};

}  // namespace varenda::messaging
