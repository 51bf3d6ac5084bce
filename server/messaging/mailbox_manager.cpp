/*
 * Keeps private messages in one in-memory list, answers sends, page reads, read marks and
 * deletions from it, and stores it through FFile. A send, read mark or deletion follows a fixed
 * order: EnsureReadable, then the edit, CleanUpLocked and a new FGeneration under FLock, then
 * Commit with the lock released. Methods ending in Locked expect the caller to hold FLock, while
 * EnsureReadable, Load, Commit and Forget take it themselves and would deadlock if called with it
 * held. Messages become JSON records through ToRecord and come back through FromJSON, with group
 * bodies split off on writing and rejoined in Load.
 */
#include "messaging/mailbox_manager.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "common/clock.h"
#include "common/text.h"

namespace varenda::messaging {
namespace {

std::string HoursMinutes(TDateTime t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.Hour(), t.Minute());
  return text;
}

std::string TextOf(const Json& record, const char* member) {
  const auto it = record.find(member);
  return it == record.end() ? std::string() : JsonTextForm(*it);
}

// A missing member counts as false. With textTrue the string "true", in exactly that spelling, is
// accepted too; without it only a real JSON boolean can give true.
bool BooleanOf(const Json& record, const char* member, bool textTrue) {
  const auto it = record.find(member);
  if (it == record.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  return textTrue && it->is_string() && it->get<std::string>() == "true";
}

std::string Iso(TDateTime t) { return FormatIso8601(t, LocalUtcOffsetMinutes(t)); }

// Serves both as the 503 refusal in EnsureReadable and as the error text Save returns.
constexpr const char* kUnreadable =
    "تعذرت قراءة ملف البريد، ربما يستعمله برنامج آخر. لم يتغير شيء، أعد المحاولة بعد قليل.";
constexpr const char* kFull =
    "امتلأ ملف البريد على الخادم، فلم تُرسل الرسالة. احذفوا الرسائل القديمة من الصندوقين ثم أعيدوا "
    "المحاولة.";

// Reduces a priority to one of three stored values: " Urgent " becomes "urgent", while "high" or
// an empty text becomes "normal".
std::string NormalPriority(const std::string& priority) {
  const std::string p = ToLowerAscii(Trim(priority));
  return p == "urgent" || p == "critical" ? p : "normal";
}

}  // namespace

// Any other text gets the ordinary label, which matters because FromJSON takes a record's priority
// as it stands, without passing it through NormalPriority.
std::string PriorityLabel(const std::string& priority) {
  if (SameText(priority, "urgent")) return "عاجل ⚡";
  if (SameText(priority, "critical")) return "هام جداً 🔴";
  return "عادي";
}

// ---- TPrivateMessage ----

Json TPrivateMessage::ToJSON(const std::string& user) const {
  Json o = Json::object();
  o["id"] = Id;
  o["sender_id"] = SenderId;
  o["sender_name"] = SenderName;
  o["sender_role"] = SenderRole;
  o["recipient_id"] = RecipientId;
  o["recipient_name"] = RecipientName;
  o["subject"] = Subject;
  o["body"] = Body.Text();
  o["priority"] = Priority;
  o["priority_label"] = PriorityLabel(Priority);
  o["sent_at"] = SentAtIso;
  o["sent_date_display"] = FormatDate(SentAt);
  o["sent_time_display"] = HoursMinutes(SentAt);
  o["is_read"] = IsRead;
  // A message can be read yet have no usable time, when its stored read_at did not parse. It then
  // shows is_read true with an empty read_at and the same display text as an unread one.
  const bool readTime = IsRead && !ReadAt.IsZero();
  o["read_at"] = readTime ? ReadAtIso : std::string();
  o["read_display"] = readTime ? FormatDate(ReadAt) + " " + HoursMinutes(ReadAt) : std::string("لم تُقرأ بعد");
  o["parent_id"] = ParentId;
  o["has_attachment"] = HasAttachment();
  o["attachment_name"] = AttachmentName;
  o["attachment_size"] = AttachmentSize;
  o["attachment_size_str"] = AttachmentSizeStr;
  o["is_sender"] = SameText(SenderId, user);
  return o;
}

// Builds on the client form and adds what clients are not shown: the stored file name, the
// deletion flags and the group id. Display members such as priority_label, sent_date_display and
// is_sender are written along with the rest, but FromJSON does not read them back.
Json TPrivateMessage::ToRecord() const {
  Json record = ToJSON(std::string());
  record["attachment_file"] = AttachmentFile;
  record["deleted_by_sender"] = DeletedBySender;
  record["deleted_by_recipient"] = DeletedByRecipient;
  if (GroupId > 0) {
    // The body is the group's, kept once beside the messages.
    record["body"] = "";
    record["group_id"] = GroupId;
  }
  return record;
}

// Refuses only a record that is not an object; missing or unusable members fall back to defaults,
// so an incomplete record still yields a message.
std::optional<TPrivateMessage> TPrivateMessage::FromJSON(const Json& record, TDateTime readingTime) {
  if (!record.is_object()) return std::nullopt;
  TPrivateMessage m;
  m.Id = record.contains("id") ? JsonInteger(record["id"]).value_or(0) : 0;
  m.ParentId = record.contains("parent_id") ? JsonInteger(record["parent_id"]).value_or(0) : 0;
  m.SenderId = TextOf(record, "sender_id");
  m.SenderName = TextOf(record, "sender_name");
  m.SenderRole = TextOf(record, "sender_role");
  m.RecipientId = TextOf(record, "recipient_id");
  m.RecipientName = TextOf(record, "recipient_name");
  m.Subject = TextOf(record, "subject");
  m.Body = TextOf(record, "body");
  m.Priority = record.contains("priority") ? TextOf(record, "priority") : "normal";
  m.SentAtIso = TextOf(record, "sent_at");
  // Without a parsable sent_at the reading time stands in, in both SentAt and SentAtIso, so that
  // the two forms agree.
  if (const auto at = ParseIso8601(m.SentAtIso)) {
    m.SentAt = *at;
  } else {
    m.SentAt = readingTime;
    m.SentAtIso = Iso(readingTime);
  }
  m.IsRead = BooleanOf(record, "is_read", true);
  const auto readAt = record.find("read_at");
  if (readAt != record.end() && readAt->is_string() && !readAt->get<std::string>().empty()) {
    m.ReadAtIso = readAt->get<std::string>();
    // An unparsable time leaves ReadAt zero, which ToJSON treats as no read time.
    m.ReadAt = ParseIso8601(m.ReadAtIso).value_or(TDateTime{});
  }
  m.AttachmentName = TextOf(record, "attachment_name");
  m.AttachmentFile = TextOf(record, "attachment_file");
  m.AttachmentSize = record.contains("attachment_size") ? JsonInteger(record["attachment_size"]).value_or(0) : 0;
  m.AttachmentSizeStr =
      record.contains("attachment_size_str") ? TextOf(record, "attachment_size_str") : SizeText(m.AttachmentSize);
  // The deletion flags need a real boolean: a text "true" here leaves the message undeleted,
  // unlike is_read above.
  m.DeletedBySender = BooleanOf(record, "deleted_by_sender", false);
  m.DeletedByRecipient = BooleanOf(record, "deleted_by_recipient", false);
  // Negative ids become 0, meaning no group, since the other methods test GroupId > 0.
  m.GroupId = record.contains("group_id") ? std::max(0LL, JsonInteger(record["group_id"]).value_or(0)) : 0;
  return m;
}

// ---- TMailboxManager ----

TMailboxManager::TMailboxManager(std::filesystem::path file, const TClock& clock, size_t maxFileBytes)
    : FClock(clock), FMaxFileBytes(maxFileBytes), FFile(file, clock), FAttachments(file.parent_path() / "mailbox_attachments") {}

// Reads and parses without FLock, then swaps in the result under it, so other threads do not wait
// for the disk. If the file cannot be read, only FUnreadable changes and the list stays as it was.
void TMailboxManager::Load() {
  const TStoreRead read = FFile.Load();
  const std::optional<Json>& stored = read.Content;
  const TDateTime now = FClock.Now();
  long long nextId = 1;
  const Json* bodies = nullptr;
  if (stored && stored->contains("group_bodies") && (*stored)["group_bodies"].is_object())
    bodies = &(*stored)["group_bodies"];
  // One text per group id, so the copies of a group point to a single body again instead of each
  // holding its own.
  std::map<long long, TSharedText> shared;
  const auto completeGroupCopy = [&](TPrivateMessage& m) {
    if (m.GroupId <= 0 || !bodies) return;
    const auto body = bodies->find(std::to_string(m.GroupId));
    // With no stored body for the group, the copy keeps whatever its own record held.
    if (body == bodies->end() || !body->is_string()) return;
    auto [it, added] = shared.try_emplace(m.GroupId);
    if (added) it->second = TSharedText(body->get<std::string>());
    m.Body = it->second;
  };
  std::vector<TListed> messages = ReadMessages<TPrivateMessage>(stored, now, nextId, completeGroupCopy);
  if (stored && stored->contains("next_id"))
    nextId = std::max(nextId, JsonInteger((*stored)["next_id"]).value_or(1));
  std::lock_guard lock(FLock);
  FUnreadable = read.Unreadable;
  // Must come before the assignments below, or a failed read would replace the list with an empty
  // one.
  if (read.Unreadable) return;
  FMessages = std::move(messages);
  FNextId = nextId;
  ++FGeneration;
}

// Gives an unreadable file another try before an operation goes on. The flag is checked again
// after FReloadLock is taken, because another thread may have finished the reload during the wait.
// FLock is released before Load, which locks it itself.
void TMailboxManager::EnsureReadable() const {
  {
    std::lock_guard lock(FLock);
    if (!FUnreadable) return;
  }
  std::lock_guard reload(FReloadLock);
  {
    std::lock_guard lock(FLock);
    if (!FUnreadable) return;
  }
  // Nothing was changed while the file could not be read, so reading it loses nothing.
  const_cast<TMailboxManager*>(this)->Load();
  std::lock_guard lock(FLock);
  if (FUnreadable) throw TStoreRefusal(503, kUnreadable);
}

// Generation and records are taken under the same lock, so the number belongs to exactly this
// content.
TStoreSnapshot TMailboxManager::SnapshotLocked() const {
  TStoreSnapshot snapshot;
  snapshot.Generation = FGeneration;
  snapshot.Records.reserve(FMessages.size());
  Json bodies = Json::object();
  std::set<long long> groups;
  for (const TListed& listed : FMessages) {
    snapshot.Records.push_back(listed.Record);
    const TPrivateMessage& m = *listed.Message;
    // The first copy still in the list supplies the body, under the group's id and not its own. If
    // copies 40, 41 and 42 form group 40 and 40 has been purged, 41 writes the text under "40".
    if (m.GroupId > 0 && groups.insert(m.GroupId).second) bodies[std::to_string(m.GroupId)] = m.Body.Text();
  }
  snapshot.Extra["next_id"] = FNextId;
  if (!bodies.empty()) snapshot.Extra["group_bodies"] = std::move(bodies);
  return snapshot;
}

// Sums record sizes plus each group's body once, since records of group copies carry an empty
// body. The extra 2 per record and 32 per body must match those AppendLocked adds for the new
// messages.
size_t TMailboxManager::StoredBytesLocked(size_t first, size_t added) const {
  size_t bytes = added;
  std::set<long long> groups;
  for (size_t i = first; i < FMessages.size(); ++i) {
    const TPrivateMessage& m = *FMessages[i].Message;
    bytes += FMessages[i].Record->size() + 2;
    if (m.GroupId > 0 && groups.insert(m.GroupId).second) bytes += m.Body.Text().size() + 32;
  }
  return bytes;
}

// Gives the copies their ids in place, which is how Forget can find them later. A send that ends
// up with a single copy is no group: GroupId stays 0 and the body stays in its record. The list
// may exceed kMailKeptMessages on return, so the caller runs CleanUpLocked under the same lock.
void TMailboxManager::AppendLocked(std::vector<TPrivateMessage>& copies) {
  const bool group = copies.size() > 1;
  const long long groupId = FNextId;
  std::vector<TListed> listed;
  size_t added = group ? copies.front().Body.Text().size() + 32 : 0;
  for (size_t i = 0; i < copies.size(); ++i) {
    copies[i].Id = FNextId + static_cast<long long>(i);
    if (group) copies[i].GroupId = groupId;
    listed.push_back(TListed::Of(copies[i]));
    added += listed.back().Record->size() + 2;
  }
  // The oldest beyond the limit go when the new ones come, and leave their room.
  const size_t count = FMessages.size() + copies.size();
  // With 4999 messages kept and 3 new ones the count is 5002, so 2 old ones will go and the size
  // is summed from index 2. The min keeps that index within the list when the new copies alone
  // exceed the limit.
  const size_t dropped = count > kMailKeptMessages ? std::min(count - kMailKeptMessages, FMessages.size()) : 0;
  // Thrown before FNextId and FMessages are touched, so a refused send leaves the mailbox as it
  // was.
  if (StoredBytesLocked(dropped, added) > FMaxFileBytes) throw TStoreRefusal(507, kFull);
  FNextId += static_cast<long long>(copies.size());
  for (TListed& l : listed) FMessages.push_back(std::move(l));
}

std::vector<std::string> TMailboxManager::CleanUpLocked() {
  std::vector<std::string> dropped;
  const auto purge = [&](const TListed& listed) {
    const TPrivateMessage& m = *listed.Message;
    if (!(m.DeletedBySender && m.DeletedByRecipient)) return false;
    if (!m.AttachmentFile.empty()) dropped.push_back(m.AttachmentFile);
    return true;
  };
  // The predicate also collects attachment names as it goes, so the names are saved before their
  // messages are erased.
  std::erase_if(FMessages, purge);
  if (FMessages.size() > kMailKeptMessages) {
    // The list is oldest first, so the excess is cut from the front: 5003 messages lose the first
    // 3.
    const size_t excess = FMessages.size() - kMailKeptMessages;
    for (size_t i = 0; i < excess; ++i)
      if (!FMessages[i].Message->AttachmentFile.empty()) dropped.push_back(FMessages[i].Message->AttachmentFile);
    FMessages.erase(FMessages.begin(), FMessages.begin() + static_cast<std::ptrdiff_t>(excess));
  }
  // A group send's copies share one file: it goes with the last of them.
  std::erase_if(dropped, [&](const std::string& file) {
    return std::any_of(FMessages.begin(), FMessages.end(),
                       [&](const TListed& listed) { return SameText(listed.Message->AttachmentFile, file); });
  });
  return dropped;
}

// Persist calls back for the snapshot, and that callback locks FLock, so the caller must have
// released it. The generation is the one the caller drew when it made its change.
bool TMailboxManager::Commit(std::uint64_t generation, std::vector<std::string> dropped, std::string& error) {
  const bool written = FFile.Persist(
      generation,
      [this] {
        std::lock_guard lock(FLock);
        return SnapshotLocked();
      },
      error);
  // Attachments go only after a successful write. Until then the file on disk may still name them,
  // and a restart would list messages whose attachments are gone.
  if (written)
    for (const std::string& file : dropped) FAttachments.Remove(file);
  return written;
}

bool TMailboxManager::Save(std::string& error) {
  std::uint64_t generation = 0;
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(FLock);
    // Writing now would replace mail that has not been read yet. Unlike the other operations, this
    // one reports the state through error and does not retry the read.
    if (FUnreadable) {
      error = kUnreadable;
      return false;
    }
    dropped = CleanUpLocked();
    generation = ++FGeneration;
  }
  return Commit(generation, std::move(dropped), error);
}

std::optional<TPrivateMessage> TMailboxManager::FindMessageById(long long id) const {
  EnsureReadable();
  std::lock_guard lock(FLock);
  // The binary search relies on the list being ordered by increasing id.
  const auto it = std::lower_bound(FMessages.begin(), FMessages.end(), id,
                                   [](const TListed& listed, long long value) { return listed.Message->Id < value; });
  if (it == FMessages.end() || it->Message->Id != id) return std::nullopt;
  return *it->Message;
}

// Checks and trims the draft without touching the list, so it needs no lock. Id and GroupId stay 0
// until AppendLocked sets them.
std::optional<TPrivateMessage> TMailboxManager::Prepare(const TMailDraft& draft, const TMailRecipient& to) const {
  TPrivateMessage m;
  m.Subject = Trim(draft.Subject);
  m.Body = Trim(draft.Body);
  if (m.Subject.empty() || m.Body.empty() || draft.SenderId.empty() || Trim(to.Id).empty()) return std::nullopt;
  m.SenderId = draft.SenderId;
  m.SenderName = draft.SenderName;
  m.SenderRole = draft.SenderRole;
  m.RecipientId = to.Id;
  m.RecipientName = to.Name;
  m.Priority = NormalPriority(draft.Priority);
  m.SentAt = FClock.Now();
  m.SentAtIso = Iso(m.SentAt);
  m.ParentId = draft.ParentId;
  m.AttachmentName = Trim(draft.AttachmentName);
  m.AttachmentFile = Trim(draft.AttachmentFile);
  m.AttachmentSize = draft.AttachmentSize;
  m.AttachmentSizeStr = SizeText(draft.AttachmentSize);
  return m;
}

std::optional<TPrivateMessage> TMailboxManager::SendMessage(const TMailDraft& draft, const TMailRecipient& to,
                                                           std::string& writeError) {
  std::optional<TPrivateMessage> message = Prepare(draft, to);
  if (!message) return std::nullopt;
  EnsureReadable();
  std::vector<TPrivateMessage> one{std::move(*message)};
  std::uint64_t generation = 0;
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(FLock);
    AppendLocked(one);
    dropped = CleanUpLocked();
    generation = ++FGeneration;
  }
  // After a failed write the message is still returned, with its id, though it is no longer in the
  // list; the caller has to look at writeError to tell the cases apart.
  if (!Commit(generation, std::move(dropped), writeError)) Forget(one);
  return std::move(one.front());
}

// Matches by id, not position, since other threads may have changed the list while the write ran.
// FNextId is not wound back, because a later send may already have taken higher ids. The list
// changes again, hence the new generation.
void TMailboxManager::Forget(const std::vector<TPrivateMessage>& copies) {
  std::lock_guard lock(FLock);
  std::erase_if(FMessages, [&](const TListed& listed) {
    return std::any_of(copies.begin(), copies.end(),
                       [&](const TPrivateMessage& copy) { return copy.Id == listed.Message->Id; });
  });
  ++FGeneration;
}

long long TMailboxManager::SendGroupMessage(const TMailDraft& draft, const std::vector<TMailRecipient>& to,
                                            std::string& writeError) {
  std::vector<TPrivateMessage> copies;
  for (const TMailRecipient& recipient : to)
    if (std::optional<TPrivateMessage> copy = Prepare(draft, recipient)) copies.push_back(std::move(*copy));
  if (copies.empty()) return 0;
  // Each Prepare call made its own text from the same draft; pointing them all at the first leaves
  // one body in memory.
  for (TPrivateMessage& copy : copies) copy.Body = copies.front().Body;
  EnsureReadable();
  std::uint64_t generation = 0;
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(FLock);
    AppendLocked(copies);
    dropped = CleanUpLocked();
    generation = ++FGeneration;
  }
  if (!Commit(generation, std::move(dropped), writeError)) Forget(copies);
  return static_cast<long long>(copies.size());
}

// Out-of-range arguments are corrected, not refused: limit 0 becomes 50, limit 500 becomes 200 and
// page -1 becomes 1. The answer carries the corrected values.
Json TMailboxManager::Page(const std::string& user, long long page, long long limit, bool inbox) const {
  if (limit <= 0) limit = 50;
  if (limit > kMailPageLimit) limit = kMailPageLimit;
  if (page <= 0) page = 1;
  EnsureReadable();
  std::vector<std::shared_ptr<const TPrivateMessage>> listed;
  long long unread = 0;
  {
    std::lock_guard lock(FLock);
    // Walks backwards to list the newest first, and over the whole list, because total and
    // unread_count cover all pages and not just the one returned.
    for (auto it = FMessages.rbegin(); it != FMessages.rend(); ++it) {
      const TPrivateMessage& m = *it->Message;
      const bool mine = inbox ? SameText(m.RecipientId, user) && !m.DeletedByRecipient
                              : SameText(m.SenderId, user) && !m.DeletedBySender;
      if (!mine) continue;
      // Only pointers are gathered under the lock. The JSON is built after it is released, which
      // works because a listed message is never altered, only replaced.
      listed.push_back(it->Message);
      unread += inbox && !m.IsRead ? 1 : 0;
    }
  }
  Json messages = Json::array();
  // Page 3 with limit 50 starts at index 100 and ends before 150. A start beyond the end gives an
  // empty messages array with the totals still filled in.
  const unsigned long long from = static_cast<unsigned long long>(limit) * static_cast<unsigned long long>(page - 1);
  for (unsigned long long i = from; i < listed.size() && i < from + static_cast<unsigned long long>(limit); ++i)
    messages.push_back(listed[i]->ToJSON(user));
  Json answer = Json::object();
  answer["success"] = true;
  answer["total"] = static_cast<long long>(listed.size());
  if (inbox) answer["unread_count"] = unread;
  answer["page"] = page;
  answer["limit"] = limit;
  answer["messages"] = std::move(messages);
  return answer;
}

Json TMailboxManager::GetInbox(const std::string& user, long long page, long long limit) const {
  return Page(user, page, limit, true);
}

Json TMailboxManager::GetOutbox(const std::string& user, long long page, long long limit) const {
  return Page(user, page, limit, false);
}

// False means that no message with this id is addressed to the user. A failed write does not
// change the true result; it shows in writeError, and the mark stays in memory.
bool TMailboxManager::MarkAsRead(const std::string& user, long long id, std::string& writeError) {
  EnsureReadable();
  std::uint64_t generation = 0;
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(FLock);
    const auto it = std::find_if(FMessages.begin(), FMessages.end(), [&](const TListed& listed) {
      return listed.Message->Id == id && SameText(listed.Message->RecipientId, user);
    });
    if (it == FMessages.end()) return false;
    // A repeated call keeps the first read time and writes nothing.
    if (it->Message->IsRead) return true;
    // Changes a copy and swaps it in, since Page may still be using the old message outside the
    // lock.
    TPrivateMessage copy = *it->Message;
    copy.IsRead = true;
    copy.ReadAt = FClock.Now();
    copy.ReadAtIso = Iso(copy.ReadAt);
    *it = TListed::Of(std::move(copy));
    dropped = CleanUpLocked();
    generation = ++FGeneration;
  }
  Commit(generation, std::move(dropped), writeError);
  return true;
}

// Hides the message from one side only, after checking that the user is that side: the recipient
// for the inbox, the sender for the outbox. An unknown id and a user on the wrong side both give
// false, with nothing changed.
bool TMailboxManager::DeleteMessage(const std::string& user, long long id, bool fromInbox, std::string& writeError) {
  EnsureReadable();
  std::uint64_t generation = 0;
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(FLock);
    const auto it = std::find_if(FMessages.begin(), FMessages.end(),
                                 [&](const TListed& listed) { return listed.Message->Id == id; });
    if (it == FMessages.end()) return false;
    TPrivateMessage copy = *it->Message;
    if (fromInbox) {
      if (!SameText(copy.RecipientId, user)) return false;
      copy.DeletedByRecipient = true;
    } else {
      if (!SameText(copy.SenderId, user)) return false;
      copy.DeletedBySender = true;
    }
    *it = TListed::Of(std::move(copy));
    // If the other side had deleted the message before, it is purged here at once, and its
    // attachment goes too unless another kept message names the same file.
    dropped = CleanUpLocked();
    generation = ++FGeneration;
  }
  Commit(generation, std::move(dropped), writeError);
  return true;
}

// Uses the same conditions as the unread_count in Page, so the two agree for the same list.
long long TMailboxManager::GetUnreadCount(const std::string& user) const {
  if (user.empty()) return 0;
  EnsureReadable();
  std::lock_guard lock(FLock);
  return std::count_if(FMessages.begin(), FMessages.end(), [&](const TListed& listed) {
    const TPrivateMessage& m = *listed.Message;
    return SameText(m.RecipientId, user) && !m.DeletedByRecipient && !m.IsRead;
  });
}

// Does not call EnsureReadable, so it neither retries the file nor throws; it counts what is in
// memory, including messages that one side has deleted.
size_t TMailboxManager::Count() const {
  std::lock_guard lock(FLock);
  return FMessages.size();
}

}  // namespace varenda::messaging
