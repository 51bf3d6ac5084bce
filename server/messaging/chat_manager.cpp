/*
 * Keeps chat messages in memory, ordered by id, beside the records that go to the store file. Load
 * fills the list, and operations that need messages first call EnsureReadable, which repeats a
 * failed load. A change is made under FLock, takes a new generation number and is written by
 * Persist after the lock is released, because Persist takes FLock again for its snapshot. Listed
 * messages are not edited in place, so readers can collect shared pointers under the lock and
 * build JSON afterwards. Presence sits in its own map under its own lock, and the two locks are
 * not held together.
 */
#include "messaging/chat_manager.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "common/clock.h"
#include "common/text.h"

namespace varenda::messaging {
namespace {

struct TChannel {
  const char* Id;
  const char* Name;
  const char* Description;
  const char* Icon;
};

// An id must be lower case, because GetContactsAndChannels looks it up in a map with lower-cased
// keys, and must begin with "channel_" to count as a channel. A new channel also needs a branch in
// CanRoleAccessChannel, otherwise only the roles "admin" and "user" see it.
constexpr TChannel kChannels[] = {
    {"channel_general", "الساحة العامة (الجميع)", "محادثة عامة مفتوحة لجميع أعضاء المؤسسة", "📢"},
    {"channel_teachers", "غرفة الأساتذة", "نقاشات وتبادل تربوي بين الأساتذة والإدارة", "👨🏫"},
    {"channel_supervisors", "فريق المشرفين", "تنسيق المتابعة اليومية والانضباط", "📋"},
    {"channel_admin", "الإدارة والأمانة", "التنسيق الإداري والمراسلات الداخلية", "🏛️"},
};

// The bound is inclusive: a user last active exactly 45 seconds ago still counts as online.
constexpr double kOnlineSeconds = 45;

constexpr const char* kUnreadable =
    "تعذرت قراءة ملف المحادثات، ربما يستعمله برنامج آخر. لم يتغير شيء، أعد المحاولة بعد قليل.";
constexpr const char* kFull = "امتلأ ملف المحادثات على الخادم، فلم تُحفظ الرسالة. أبلغ إدارة المؤسسة.";

std::string HoursMinutes(TDateTime t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.Hour(), t.Minute());
  return text;
}

// TDateTime counts in days, hence the factor 86400: a difference of 0.5 gives 43200 seconds. The
// result is negative when "to" is the earlier time.
double SecondsBetween(TDateTime from, TDateTime to) { return (to.Value - from.Value) * 86400.0; }

// A missing member reads as empty text, and a value of another type is taken in its text form, so
// one odd field does not cost the whole record.
std::string TextOf(const Json& record, const char* member) {
  const auto it = record.find(member);
  return it == record.end() ? std::string() : JsonTextForm(*it);
}

}  // namespace

// Walks the text one code point at a time and counts 2 units for those above 0xFFFF, which need a
// surrogate pair in UTF-16. With 3 units, "ab" followed by an emoji would need 1 + 1 + 2 = 4, so
// the result is "ab", not half an emoji.
std::string CutToUnits(const std::string& text, size_t units) {
  size_t used = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    const char32_t cp = DecodeUtf8(text, next);
    const size_t width = cp > 0xFFFF ? 2 : 1;
    if (used + width > units) return text.substr(0, pos);
    used += width;
    pos = next;
  }
  return text;
}

// ---- TChatMessage ----

bool TChatMessage::HasBeenReadBy(const std::string& userId) const {
  return std::any_of(ReadBy.begin(), ReadBy.end(), [&](const std::string& id) { return SameText(id, userId); });
}

Json TChatMessage::ToJSON(const std::string& currentUser) const {
  Json o = Json::object();
  o["id"] = Id;
  o["sender_id"] = SenderId;
  o["sender_name"] = SenderName;
  o["sender_role"] = SenderRole;
  o["target_id"] = TargetId;
  o["message"] = Text;
  o["created_at"] = CreatedAtIso;
  o["time_display"] = HoursMinutes(CreatedAt);
  o["date_display"] = FormatDate(CreatedAt);
  o["has_attachment"] = HasAttachment();
  o["attachment_name"] = AttachmentName;
  o["attachment_size"] = AttachmentSize;
  o["attachment_size_str"] = AttachmentSizeStr;
  o["is_image"] = IsImage;
  // This and is_read depend on the reader, so one message gives different JSON to different users.
  o["is_self"] = SameText(SenderId, currentUser);
  o["is_read"] = HasBeenReadBy(currentUser);
  o["read_by"] = ReadBy;
  return o;
}

// Built for an empty reader, so is_self and is_read mean nothing in the stored record. FromJSON
// ignores both and relies on sender_id and read_by.
Json TChatMessage::ToRecord() const {
  Json record = ToJSON(std::string());
  record["attachment_file"] = AttachmentFile;
  return record;
}

std::optional<TChatMessage> TChatMessage::FromJSON(const Json& record, TDateTime readingTime) {
  if (!record.is_object()) return std::nullopt;
  TChatMessage m;
  m.Id = record.contains("id") ? JsonInteger(record["id"]).value_or(0) : 0;
  m.SenderId = TextOf(record, "sender_id");
  m.SenderName = TextOf(record, "sender_name");
  m.SenderRole = TextOf(record, "sender_role");
  m.TargetId = TextOf(record, "target_id");
  m.Text = TextOf(record, "message");
  m.CreatedAtIso = TextOf(record, "created_at");
  if (const std::optional<TDateTime> at = ParseIso8601(m.CreatedAtIso)) {
    m.CreatedAt = *at;
  } else {
    // Without a readable date, both forms are set from the same reading time, so the displayed
    // time and the ISO text agree.
    m.CreatedAt = readingTime;
    m.CreatedAtIso = FormatIso8601(readingTime, LocalUtcOffsetMinutes(readingTime));
  }
  m.AttachmentName = TextOf(record, "attachment_name");
  m.AttachmentFile = TextOf(record, "attachment_file");
  m.AttachmentSize = record.contains("attachment_size") ? JsonInteger(record["attachment_size"]).value_or(0) : 0;
  // A record without the size text gets it computed from the byte count; a stored text is kept as
  // it stands.
  m.AttachmentSizeStr =
      record.contains("attachment_size_str") ? TextOf(record, "attachment_size_str") : SizeText(m.AttachmentSize);
  const auto image = record.find("is_image");
  // Accepts a JSON boolean as well as a value whose text form is "true"; a missing member means
  // false.
  m.IsImage = image != record.end() && (image->is_boolean() ? image->get<bool>() : JsonTextForm(*image) == "true");
  if (const auto readBy = record.find("read_by"); readBy != record.end() && readBy->is_array()) {
    for (const Json& id : *readBy)
      if (id.is_string()) m.ReadBy.push_back(id.get<std::string>());
  }
  return m;
}

// ---- TChatManager ----

TChatManager::TChatManager(std::filesystem::path file, const TClock& clock, size_t maxFileBytes)
    : FClock(clock), FMaxFileBytes(maxFileBytes), FFile(file, clock), FAttachments(file.parent_path() / "chat_attachments") {}

// The file is read and parsed before FLock is taken, so other threads wait only for the swap. When
// the read fails, only the flag changes, and the list and the next id stay as they were.
void TChatManager::Load() {
  const TStoreRead read = FFile.Load();
  const TDateTime now = FClock.Now();
  long long nextId = 1;
  std::vector<TListed> messages = ReadMessages<TChatMessage>(read.Content, now, nextId);
  std::lock_guard lock(FLock);
  FUnreadable = read.Unreadable;
  if (read.Unreadable) return;
  FMessages = std::move(messages);
  FNextId = nextId;
  ++FGeneration;
}

// Must be called without FLock, which it takes itself, as Load does. The flag is tested again
// under FReloadLock because a thread that waited there may find that another has already reloaded
// the file; a second load would then replace changes made since.
void TChatManager::EnsureReadable() const {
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
  const_cast<TChatManager*>(this)->Load();
  std::lock_guard lock(FLock);
  if (FUnreadable) throw TStoreRefusal(503, kUnreadable);
}

// Does not retry an unreadable file as the other operations do: writing then would put the
// memory's list over content that was not read. The new generation makes this count as a change,
// even when no message was touched.
bool TChatManager::Save(std::string& error) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(FLock);
    if (FUnreadable) {
      error = kUnreadable;
      return false;
    }
    generation = ++FGeneration;
  }
  return Persist(generation, error);
}

// Predicts the size before anything is changed, allowing 2 bytes beyond each record. With 3000
// messages listed, count is 3001 and dropped is 1, so the oldest record is left out of the sum, as
// retention would remove it.
size_t TChatManager::BytesAfterAddingLocked(size_t added) const {
  const size_t count = FMessages.size() + 1;
  const size_t dropped = count > kChatKeptMessages ? count - kChatKeptMessages : 0;
  size_t bytes = added + 2;
  for (size_t i = dropped; i < FMessages.size(); ++i) bytes += FMessages[i].Record->size() + 2;
  return bytes;
}

// Copies the record pointers and the generation under one lock, so the number matches exactly the
// list being written.
TStoreSnapshot TChatManager::SnapshotLocked() const {
  TStoreSnapshot snapshot;
  snapshot.Generation = FGeneration;
  snapshot.Records.reserve(FMessages.size());
  for (const TListed& listed : FMessages) snapshot.Records.push_back(listed.Record);
  return snapshot;
}

// Call without FLock: the callback locks it, and std::mutex is not recursive. The snapshot is
// taken when the callback runs, so it can already include later changes by other threads.
bool TChatManager::Persist(std::uint64_t generation, std::string& error) {
  return FFile.Persist(
      generation,
      [this] {
        std::lock_guard lock(FLock);
        return SnapshotLocked();
      },
      error);
}

// The roles "admin" and "user" pass before the channel is looked at, so they get true even for an
// unknown id. Other roles get false for an id not named here. Role and channel are trimmed and
// lower-cased first.
bool TChatManager::CanRoleAccessChannel(std::string_view role, std::string_view channelId) {
  const std::string r = ToLowerAscii(Trim(role));
  const std::string c = ToLowerAscii(Trim(channelId));
  if (r == "admin" || r == "user") return true;
  if (c == "channel_general") return true;
  if (c == "channel_teachers") return r == "teacher";
  if (c == "channel_supervisors") return r == "supervisor";
  if (c == "channel_admin") return r == "secretariat" || r == "supervisor";
  return false;
}

std::optional<TChatMessage> TChatManager::FindMessageById(long long id) const {
  EnsureReadable();
  std::lock_guard lock(FLock);
  // The binary search relies on ids increasing through the list. Dropped messages leave gaps, so
  // the element found may have a higher id and must be compared again.
  const auto it = std::lower_bound(FMessages.begin(), FMessages.end(), id,
                                   [](const TListed& listed, long long value) { return listed.Message->Id < value; });
  if (it == FMessages.end() || it->Message->Id != id) return std::nullopt;
  return *it->Message;
}

void TChatManager::UpdateUserActivity(const std::string& userId) {
  if (userId.empty()) return;
  const TDateTime now = FClock.Now();
  std::lock_guard lock(FActivityLock);
  FLastActivity[ToLowerAscii(userId)] = now;
}

bool TChatManager::IsUserOnline(const std::string& userId) const {
  std::lock_guard lock(FActivityLock);
  const auto it = FLastActivity.find(ToLowerAscii(userId));
  return it != FLastActivity.end() && SecondsBetween(it->second, FClock.Now()) <= kOnlineSeconds;
}

std::string TChatManager::GetLastSeenText(const std::string& userId) const {
  TDateTime last;
  {
    std::lock_guard lock(FActivityLock);
    const auto it = FLastActivity.find(ToLowerAscii(userId));
    if (it == FLastActivity.end()) return "غير متصل";
    last = it->second;
  }
  // The small addition keeps rounding in the day fraction from losing a second: 119.9999999
  // becomes 120 and shows as 2 minutes, not 1.
  const long long seconds = static_cast<long long>(SecondsBetween(last, FClock.Now()) + 1e-6);
  if (seconds <= kOnlineSeconds) return "متصل الآن";
  // Whole units are truncated: 7500 seconds are 125 minutes and show as 2 hours. From 24 hours on,
  // the day, month and time are shown instead.
  const long long minutes = seconds / 60;
  if (minutes < 60) return "منذ " + std::to_string(minutes) + " دقيقة";
  const long long hours = minutes / 60;
  if (hours < 24) return "منذ " + std::to_string(hours) + " ساعة";
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d %02d:%02d", last.Day(), last.Month(), last.Hour(), last.Minute());
  return text;
}

// Keeps in the list only files that no listed message names. Call it after the messages have been
// erased, otherwise they would still count as users of their own files.
void TChatManager::RemoveUnreferencedLocked(std::vector<std::string>& files) const {
  std::erase_if(files, [&](const std::string& file) {
    return std::any_of(FMessages.begin(), FMessages.end(),
                       [&](const TListed& listed) { return SameText(listed.Message->AttachmentFile, file); });
  });
}

// Removes from the front, where the oldest messages are: with 3002 listed, the first 2 go. The
// file names are gathered before the erase, since the messages may not exist after it.
std::vector<std::string> TChatManager::ApplyRetentionLocked() {
  std::vector<std::string> dropped;
  if (FMessages.size() <= kChatKeptMessages) return dropped;
  const size_t excess = FMessages.size() - kChatKeptMessages;
  for (size_t i = 0; i < excess; ++i)
    if (!FMessages[i].Message->AttachmentFile.empty()) dropped.push_back(FMessages[i].Message->AttachmentFile);
  FMessages.erase(FMessages.begin(), FMessages.begin() + static_cast<std::ptrdiff_t>(excess));
  RemoveUnreferencedLocked(dropped);
  return dropped;
}

std::optional<TChatMessage> TChatManager::AddMessage(const TNewChatMessage& in, std::string& writeError) {
  // Trimming comes before cutting, so surrounding blanks use up none of the allowed units.
  const std::string text = CutToUnits(Trim(in.Text), kChatTextUnits);
  const std::string attachmentFile = Trim(in.AttachmentFile);
  if ((text.empty() && attachmentFile.empty()) || in.SenderId.empty() || Trim(in.TargetId).empty())
    return std::nullopt;
  TChatMessage message;
  message.SenderId = in.SenderId;
  message.SenderName = in.SenderName;
  message.SenderRole = in.SenderRole;
  message.TargetId = Trim(in.TargetId);
  message.Text = text;
  message.CreatedAt = FClock.Now();
  message.CreatedAtIso = FormatIso8601(message.CreatedAt, LocalUtcOffsetMinutes(message.CreatedAt));
  // The sender counts as having read the message, so it is never unread for them.
  message.ReadBy.push_back(in.SenderId);
  message.AttachmentName = Trim(in.AttachmentName);
  message.AttachmentFile = attachmentFile;
  message.AttachmentSize = in.AttachmentSize;
  message.AttachmentSizeStr = SizeText(in.AttachmentSize);
  message.IsImage = in.IsImage;

  EnsureReadable();
  std::uint64_t generation = 0;
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(FLock);
    message.Id = FNextId;
    TListed listed = TListed::Of(message);
    // Checked under the same lock as the insertion, so two senders cannot both claim the last free
    // space. The throw comes before the id is used or the list changed.
    if (BytesAfterAddingLocked(listed.Record->size()) > FMaxFileBytes) throw TStoreRefusal(507, kFull);
    ++FNextId;
    FMessages.push_back(std::move(listed));
    dropped = ApplyRetentionLocked();
    generation = ++FGeneration;
  }
  UpdateUserActivity(in.SenderId);
  if (Persist(generation, writeError)) {
    // Files of dropped messages go only after the write succeeded; until then the store file on
    // disk may still name them.
    for (const std::string& file : dropped) FAttachments.Remove(file);
    return message;
  }
  std::lock_guard lock(FLock);
  // Found by id, not by position, because other threads may have added messages while the lock was
  // free. The id is not handed out again, and the caller learns of the failure through writeError.
  std::erase_if(FMessages, [&](const TListed& listed) { return listed.Message->Id == message.Id; });
  ++FGeneration;
  return message;
}

Json TChatManager::GetMessages(const std::string& me, const std::string& role, const std::string& target,
                               long long afterId, long long limit) const {
  Json answer = Json::array();
  if (me.empty() || target.empty()) return answer;
  const bool channel = target.rfind("channel_", 0) == 0;
  if (channel && !CanRoleAccessChannel(role, target)) return answer;
  // A limit of zero or less becomes 50, and one above 200 becomes 200, which also makes the later
  // cast to size_t valid.
  if (limit <= 0) limit = 50;
  if (limit > 200) limit = 200;
  EnsureReadable();
  std::vector<TMessagePtr> selected;
  {
    std::lock_guard lock(FLock);
    for (const TListed& listed : FMessages) {
      const TChatMessage& m = *listed.Message;
      if (m.Id <= afterId) continue;
      // A channel is matched by target alone. A direct conversation needs both parties, in either
      // direction.
      const bool belongs = channel ? SameText(m.TargetId, target)
                                   : (SameText(m.SenderId, me) && SameText(m.TargetId, target)) ||
                                         (SameText(m.SenderId, target) && SameText(m.TargetId, me));
      if (belongs) selected.push_back(listed.Message);
    }
  }
  // Keeps the newest matches, still oldest first: with 230 selected and a limit of 50, the answer
  // starts at index 180.
  const size_t from = selected.size() > static_cast<size_t>(limit) ? selected.size() - static_cast<size_t>(limit) : 0;
  for (size_t i = from; i < selected.size(); ++i) answer.push_back(selected[i]->ToJSON(me));
  return answer;
}

long long TChatManager::MarkAsRead(const std::string& me, const std::string& role, const std::string& target,
                                   std::string& writeError) {
  if (me.empty() || target.empty()) return 0;
  const bool channel = target.rfind("channel_", 0) == 0;
  // Read marks follow what the reader may read.
  if (channel && !CanRoleAccessChannel(role, target)) return 0;
  EnsureReadable();
  long long marked = 0;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(FLock);
    for (TListed& listed : FMessages) {
      const TChatMessage& m = *listed.Message;
      const bool concerned =
          channel ? SameText(m.TargetId, target) : SameText(m.SenderId, target) && SameText(m.TargetId, me);
      if (!concerned || m.HasBeenReadBy(me)) continue;
      // A reader may still hold the listed message, so a copy gets the mark and takes its place.
      // The id and position stay the same, which keeps the list sorted, and TListed::Of renews the
      // record to be saved.
      TChatMessage copy = m;
      copy.ReadBy.push_back(me);
      listed = TListed::Of(std::move(copy));
      ++marked;
    }
    // With nothing new to mark, the file is not written, so repeated calls for a read conversation
    // cost no disk access.
    if (marked == 0) return 0;
    generation = ++FGeneration;
  }
  // The marks stay in memory when the write fails; the count is still returned and writeError
  // tells the caller.
  Persist(generation, writeError);
  return marked;
}

Json TChatManager::GetUnreadSummary(const std::string& me, const std::string& role) const {
  EnsureReadable();
  long long unread = 0;
  long long latest = 0;
  {
    std::lock_guard lock(FLock);
    std::unordered_map<std::string, bool> access;
    for (const TListed& listed : FMessages) {
      const TChatMessage& m = *listed.Message;
      // Taken before the skips below, so this is the highest id in the whole store, or 0 when it
      // is empty.
      latest = std::max(latest, m.Id);
      if (SameText(m.SenderId, me) || m.HasBeenReadBy(me)) continue;
      if (m.IsChannelMessage()) {
        // The role is checked once per channel and the answer reused, since many messages share
        // the same channel.
        auto [it, added] = access.try_emplace(ToLowerAscii(m.TargetId), false);
        if (added) it->second = CanRoleAccessChannel(role, m.TargetId);
        unread += it->second ? 1 : 0;
      } else if (SameText(m.TargetId, me)) {
        ++unread;
      }
    }
  }
  long long active = 0;
  {
    const TDateTime now = FClock.Now();
    std::lock_guard lock(FActivityLock);
    for (const auto& [id, at] : FLastActivity) active += SecondsBetween(at, now) <= kOnlineSeconds ? 1 : 0;
  }
  Json answer = Json::object();
  answer["total_unread"] = unread;
  answer["latest_id"] = latest;
  answer["active_users"] = active;
  return answer;
}

Json TChatManager::GetContactsAndChannels(const std::string& me, const std::string& role,
                                          const std::vector<TChatContact>& candidates) const {
  struct TFigures {
    long long Unread = 0;
    TMessagePtr Last;
  };
  std::unordered_map<std::string, TFigures> channels;  // lower-cased channel id
  std::unordered_map<std::string, TFigures> people;    // lower-cased other party
  const std::string myKey = ToLowerAscii(me);
  EnsureReadable();
  {
    // One pass over the store for every channel and every person.
    std::lock_guard lock(FLock);
    for (const TListed& listed : FMessages) {
      const TChatMessage& m = *listed.Message;
      if (m.IsChannelMessage()) {
        TFigures& f = channels[ToLowerAscii(m.TargetId)];
        // The list runs oldest first, so the last assignment leaves the newest message.
        f.Last = listed.Message;
        if (!SameText(m.SenderId, me) && !m.HasBeenReadBy(me)) ++f.Unread;
        continue;
      }
      const bool fromMe = ToLowerAscii(m.SenderId) == myKey;
      const bool toMe = ToLowerAscii(m.TargetId) == myKey;
      if (!fromMe && !toMe) continue;
      // Filed under the other party, whichever side wrote. A message to oneself lands under one's
      // own id and is not counted as unread.
      TFigures& f = people[ToLowerAscii(fromMe ? m.TargetId : m.SenderId)];
      f.Last = listed.Message;
      if (toMe && !fromMe && !m.HasBeenReadBy(me)) ++f.Unread;
    }
  }
  Json answer = Json::object();
  Json user = Json::object();
  user["id"] = me;
  user["role"] = role;
  answer["current_user"] = std::move(user);

  Json channelList = Json::array();
  for (const TChannel& channel : kChannels) {
    if (!CanRoleAccessChannel(role, channel.Id)) continue;
    // A channel without messages gets an empty entry here, giving 0 unread and empty last texts.
    const TFigures& f = channels[channel.Id];
    Json c = Json::object();
    c["id"] = channel.Id;
    c["name"] = channel.Name;
    c["description"] = channel.Description;
    c["icon"] = channel.Icon;
    c["unread_count"] = f.Unread;
    c["last_message"] = f.Last ? f.Last->SenderName + ": " + f.Last->Text : std::string();
    c["last_time"] = f.Last ? HoursMinutes(f.Last->CreatedAt) : std::string();
    channelList.push_back(std::move(c));
  }
  answer["channels"] = std::move(channelList);

  Json contactList = Json::array();
  for (const TChatContact& contact : candidates) {
    if (SameText(contact.Id, me)) continue;
    const auto it = people.find(ToLowerAscii(contact.Id));
    const TFigures none;
    const TFigures& f = it == people.end() ? none : it->second;
    Json c = Json::object();
    c["id"] = contact.Id;
    c["name"] = contact.Name;
    c["role"] = contact.Role;
    c["role_label"] = contact.RoleLabel;
    // Both presence calls take FActivityLock, and FLock has already been released by this point.
    c["online"] = IsUserOnline(contact.Id);
    c["last_seen"] = GetLastSeenText(contact.Id);
    c["unread_count"] = f.Unread;
    c["last_message"] = f.Last ? f.Last->Text : std::string();
    c["last_time"] = f.Last ? HoursMinutes(f.Last->CreatedAt) : std::string();
    contactList.push_back(std::move(c));
  }
  answer["contacts"] = std::move(contactList);
  return answer;
}

// Does not try an unreadable file again; it reports what is in memory.
size_t TChatManager::Count() const {
  std::lock_guard lock(FLock);
  return FMessages.size();
}

}  // namespace varenda::messaging
