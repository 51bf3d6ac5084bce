#pragma once
// Staff chat: four group channels with role-based access and direct conversations, with read
// marks, presence and attachments. Messages live in memory and in chat_data.json; attachments in
// the folder chat_attachments beside it.
//
// Thread safety: every operation may be called from any thread. FLock guards the message list
// (messages are immutable once listed: a read mark replaces the message by a marked copy), FActivityLock
// the presence map. Files are written outside both, through TStoreFile. While the file is there
// but cannot be read, every operation on messages tries it again first and, failing, throws
// TStoreRefusal (503) before changing anything.

#include <cstdint>
#include <filesystem>
#include <map>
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

struct TChatMessage {
  long long Id = 0;
  std::string SenderId;
  std::string SenderName;
  std::string SenderRole;
  std::string TargetId;
  std::string Text;
  TDateTime CreatedAt;
  std::string CreatedAtIso;  // as written at sending time, with the offset of that time
  std::vector<std::string> ReadBy;
  std::string AttachmentName;
  std::string AttachmentFile;
  std::int64_t AttachmentSize = 0;
  std::string AttachmentSizeStr;
  bool IsImage = false;

  bool HasAttachment() const { return !AttachmentFile.empty() && !AttachmentName.empty(); }
  bool IsChannelMessage() const { return TargetId.rfind("channel_", 0) == 0; }
  bool HasBeenReadBy(const std::string& userId) const;

  // The message as a reader sees it; the stored record adds "attachment_file".
  Json ToJSON(const std::string& currentUser) const;
  Json ToRecord() const;
  // Nothing when the element is not an object.
  static std::optional<TChatMessage> FromJSON(const Json& record, TDateTime readingTime);
};

// A person the chat offers to write to.
struct TChatContact {
  std::string Id;
  std::string Name;
  std::string Role;
  std::string RoleLabel;
};

struct TNewChatMessage {
  std::string SenderId;
  std::string SenderName;
  std::string SenderRole;
  std::string TargetId;
  std::string Text;
  std::string AttachmentName;
  std::string AttachmentFile;
  std::int64_t AttachmentSize = 0;
  bool IsImage = false;
};

inline constexpr size_t kChatKeptMessages = 3000;
inline constexpr size_t kChatTextUnits = 2500;  // UTF-16 units, as the dashboard counts

class TChatManager {
 public:
  // The store file and, beside it, the attachment folder; the file's size bound.
  TChatManager(std::filesystem::path file, const TClock& clock, size_t maxFileBytes = kMaxStoreFileBytes);

  // Reads the file; a malformed one is moved aside and the store starts empty. An unreadable one
  // is left in place and the store holds no messages until a later operation reads it.
  void Load();
  // Writes the file now (at shutdown); false, writing nothing, while the file was never read.
  bool Save(std::string& error);

  static bool CanRoleAccessChannel(std::string_view role, std::string_view channelId);

  TAttachmentFolder& Attachments() { return FAttachments; }

  // A copy, so a message dropped meanwhile by retention is still whole for the caller.
  std::optional<TChatMessage> FindMessageById(long long id) const;

  void UpdateUserActivity(const std::string& userId);
  bool IsUserOnline(const std::string& userId) const;
  std::string GetLastSeenText(const std::string& userId) const;

  // The new message once it is on disk; nothing when refused (no text and no attachment, no
  // sender or no target). writeError is set when the file could not be written: the message is
  // then not kept in memory either, so no reader sees what the next start would not have.
  // Throws TStoreRefusal (507) when the file would grow past its bound.
  std::optional<TChatMessage> AddMessage(const TNewChatMessage& message, std::string& writeError);

  Json GetMessages(const std::string& me, const std::string& role, const std::string& target, long long afterId,
                   long long limit) const;
  long long MarkAsRead(const std::string& me, const std::string& role, const std::string& target,
                       std::string& writeError);
  Json GetUnreadSummary(const std::string& me, const std::string& role) const;
  Json GetContactsAndChannels(const std::string& me, const std::string& role,
                              const std::vector<TChatContact>& candidates) const;

  size_t Count() const;

 private:
  using TMessagePtr = std::shared_ptr<const TChatMessage>;
  using TListed = TListedMessage<TChatMessage>;
  // Returns once generation (or a later one) is on disk.
  bool Persist(std::uint64_t generation, std::string& error);
  // Reads the file again while it could not be read; throws TStoreRefusal while it still cannot.
  // Reading it back is no change a caller sees, so readers call it too.
  void EnsureReadable() const;
  // The file's size once a record of `added` bytes is appended and retention has run.
  size_t BytesAfterAddingLocked(size_t added) const;
  TStoreSnapshot SnapshotLocked() const;
  void RemoveUnreferencedLocked(std::vector<std::string>& files) const;
  // Drops the oldest beyond the limit; the attachment files no kept message names.
  std::vector<std::string> ApplyRetentionLocked();

  const TClock& FClock;
  const size_t FMaxFileBytes;
  TStoreFile FFile;
  TAttachmentFolder FAttachments;

  mutable std::mutex FLock;
  std::vector<TListed> FMessages;  // guarded by FLock; oldest first, ids increasing
  long long FNextId = 1;            // guarded by FLock
  std::uint64_t FGeneration = 0;    // guarded by FLock
  bool FUnreadable = false;         // guarded by FLock
  mutable std::mutex FReloadLock;   // one retry of an unreadable file at a time

  mutable std::mutex FActivityLock;
  std::map<std::string, TDateTime> FLastActivity;  // guarded by FActivityLock; lower-cased ids
};

// The first kChatTextUnits UTF-16 units of the text, cut on a character boundary.
std::string CutToUnits(const std::string& text, size_t units);

}  // namespace varenda::messaging
