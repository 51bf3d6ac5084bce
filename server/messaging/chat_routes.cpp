// Staff chat: contacts and channels, conversations, sending, read marks, the unread badge and
// attachment downloads.

#include "auth/account_stores.h"
#include "auth/caller.h"
#include "common/text.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "messaging/chat_manager.h"
#include "messaging/message_limits.h"
#include "messaging/messaging_routes.h"
#include "messaging/staff_directory.h"

namespace varenda::messaging {
namespace {

using http::GetJsonString;
using http::GetQueryParam;
using http::SendError;
using http::SendJSON;
using http::TRequestContext;

// Keep the comma at both ends and write new entries in lower case with their dot, because
// ExtensionOf returns the extension in that form.
constexpr const char* kChatExtensions = ",.jpg,.jpeg,.png,.gif,.webp,.pdf,.doc,.docx,.xls,.xlsx,.ppt,.pptx,.zip,.rar,.txt,.csv,";

// Built anew for each request, so staff changes show at the next call. The administration is a
// fixed first entry, not taken from the staff lists. The caller may be among the entries;
// GetContactsAndChannels leaves them out.
std::vector<TChatContact> Candidates(const TMessagingServices& services) {
  std::vector<TChatContact> contacts = {{"admin", "إدارة المؤسسة / المدير", "admin", "المدير"}};
  const auto add = [&](const std::vector<TStaffMember>& members, const char* role) {
    for (const TStaffMember& m : members)
      contacts.push_back({m.Id, m.Name, role, m.Detail});
  };
  add(ActiveSecretariat(services), "secretariat");
  add(ActiveSupervisors(services), "supervisor");
  add(ActiveTeachers(services), "teacher");
  return contacts;
}

void HandleContacts(const TMessagingServices& services, TRequestContext& ctx) {
  // Presence is recorded before the answer is built, so the caller is already among the active
  // users. The other polling handlers do the same.
  services.Chat.UpdateUserActivity(ctx.Caller.UserId);
  SendJSON(ctx.Response,
           services.Chat.GetContactsAndChannels(ctx.Caller.UserId, ctx.Caller.RoleStr(), Candidates(services)));
}

void HandleMessages(const TMessagingServices& services, TRequestContext& ctx) {
  const std::string target = Trim(GetQueryParam(ctx.Request, "target_id"));
  if (target.empty()) return SendError(ctx.Response, "target_id is required", 400);
  // A missing or unreadable after_id becomes 0, which skips nothing because new ids start at 1. A
  // client that passes the last id it holds gets only newer messages.
  const long long after = ParseInteger(GetQueryParam(ctx.Request, "after_id")).value_or(0);
  const long long limit = ParseInteger(GetQueryParam(ctx.Request, "limit")).value_or(50);
  services.Chat.UpdateUserActivity(ctx.Caller.UserId);
  Json answer = Json::object();
  answer["success"] = true;
  answer["target_id"] = target;
  // A channel closed to the caller's role yields an empty list with success, whereas sending to it
  // answers 403.
  answer["messages"] = services.Chat.GetMessages(ctx.Caller.UserId, ctx.Caller.RoleStr(), target, after, limit);
  SendJSON(ctx.Response, answer);
}

// Checks the request first, then stores the attachment, then adds the message that names it. Once
// the file is stored, each refusal or failed write handled below must remove it again, or it would
// stay in the folder with no message pointing to it. Presence needs no call here, since AddMessage
// records it.
void HandleSend(const TMessagingServices& services, TRequestContext& ctx) {
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON", 400);
  const std::string target = Trim(GetJsonString(&*body, "target_id"));
  const std::string text = Trim(GetJsonString(&*body, "message"));
  const std::string fileName = Trim(GetJsonString(&*body, "file_name"));
  const std::string fileData = Trim(GetJsonString(&*body, "file_data"));
  if (target.empty() || (text.empty() && fileData.empty()))
    return SendError(ctx.Response, "target_id and either message or attachment are required", 400);
  if (Utf8Length(target) > kMaxIdChars) return SendError(ctx.Response, kIdTooLong, 400);
  if (fileName.size() > kMaxFileNameBytes) return SendError(ctx.Response, kFileNameTooLong, 400);
  // Tested before the upload is decoded and stored, so a forbidden request leaves no file behind.
  if (target.rfind("channel_", 0) == 0 && !TChatManager::CanRoleAccessChannel(ctx.Caller.RoleStr(), target))
    return SendError(ctx.Response, "Forbidden: You do not have access to this channel", 403);

  TNewChatMessage message;
  message.SenderId = ctx.Caller.UserId;
  message.SenderName = ctx.Caller.UserName;
  message.SenderRole = ctx.Caller.RoleStr();
  message.TargetId = target;
  message.Text = text;
  // Both parts are needed, as the name supplies the extension. Data without a name is not stored;
  // if there is no text either, AddMessage returns nothing and the answer is 400.
  if (!fileData.empty() && !fileName.empty()) {
    const std::string extension = ExtensionOf(fileName);
    if (!ExtensionAllowed(extension, kChatExtensions))
      return SendError(ctx.Response, "صيغة الملف غير مدعومة في المحادثة الفورية", 400);
    std::string error;
    const std::optional<std::string> bytes = DecodeUpload(fileData, error);
    if (!bytes) return SendError(ctx.Response, error, 400);
    // The file is stored under a generated name; the sender's own name is kept only in the
    // message, for display and download.
    const std::optional<std::string> stored =
        services.Chat.Attachments().Store("chat", extension, *bytes, services.Clock, error);
    if (!stored) return SendError(ctx.Response, "فشل في حفظ ملف المحادثة على الخادم: " + error, 500);
    message.AttachmentName = fileName;
    message.AttachmentFile = *stored;
    // The size is that of the decoded bytes, not of the longer Base64 text.
    message.AttachmentSize = static_cast<std::int64_t>(bytes->size());
    message.IsImage = IsImageExtension(extension);
  }
  std::string writeError;
  std::optional<TChatMessage> added;
  // AddMessage can fail in three ways: by throwing TStoreRefusal, by returning nothing, or by
  // returning a message with writeError set. The last must be tested separately, because the
  // returned message looks like a success.
  try {
    added = services.Chat.AddMessage(message, writeError);
  } catch (const TStoreRefusal&) {
    if (!message.AttachmentFile.empty()) services.Chat.Attachments().Remove(message.AttachmentFile);
    // Passed on so that the RefusalsAnswered wrapper given at registration deals with it.
    throw;
  }
  if (!added) {
    if (!message.AttachmentFile.empty()) services.Chat.Attachments().Remove(message.AttachmentFile);
    return SendError(ctx.Response, "Failed to post message", 400);
  }
  if (!writeError.empty()) {
    // The message was not kept, so nothing names its file.
    if (!message.AttachmentFile.empty()) services.Chat.Attachments().Remove(message.AttachmentFile);
    return SendError(ctx.Response, "تعذر حفظ المحادثة على القرص: " + writeError, 500);
  }
  Json answer = Json::object();
  answer["success"] = true;
  // Built for the sender, so is_self and is_read are true.
  answer["message"] = added->ToJSON(ctx.Caller.UserId);
  SendJSON(ctx.Response, answer);
}

void HandleRead(const TMessagingServices& services, TRequestContext& ctx) {
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON", 400);
  const std::string target = Trim(GetJsonString(&*body, "target_id"));
  if (target.empty()) return SendError(ctx.Response, "target_id is required", 400);
  services.Chat.UpdateUserActivity(ctx.Caller.UserId);
  std::string writeError;
  // Zero is a normal result: there was nothing new to mark, or the role may not read the channel.
  const long long marked = services.Chat.MarkAsRead(ctx.Caller.UserId, ctx.Caller.RoleStr(), target, writeError);
  // The marks may already be in memory at this point, so a repeated request can succeed with a
  // count of 0.
  if (!writeError.empty()) return SendError(ctx.Response, "تعذر حفظ المحادثة على القرص: " + writeError, 500);
  Json answer = Json::object();
  answer["success"] = true;
  answer["marked_count"] = marked;
  SendJSON(ctx.Response, answer);
}

void HandleUnreadSummary(const TMessagingServices& services, TRequestContext& ctx) {
  services.Chat.UpdateUserActivity(ctx.Caller.UserId);
  SendJSON(ctx.Response, services.Chat.GetUnreadSummary(ctx.Caller.UserId, ctx.Caller.RoleStr()));
}

void HandleDownload(const TMessagingServices& services, TRequestContext& ctx) {
  // Missing or non-numeric text becomes 0 and is answered as an invalid id, without a search.
  const long long id = ParseInteger(Trim(GetQueryParam(ctx.Request, "id"))).value_or(0);
  if (id <= 0) return SendError(ctx.Response, "Invalid chat message ID", 400);
  const std::optional<TChatMessage> message = services.Chat.FindMessageById(id);
  if (!message) return SendError(ctx.Response, "Chat message not found", 404);
  const std::string& me = ctx.Caller.UserId;
  // Channel messages follow the role rule, whoever sent them. A direct message opens only for its
  // sender, its recipient or an administrator.
  if (message->IsChannelMessage()) {
    if (!TChatManager::CanRoleAccessChannel(ctx.Caller.RoleStr(), message->TargetId))
      return SendError(ctx.Response, "Forbidden: You do not have access to this channel", 403);
  } else if (!SameText(message->SenderId, me) && !SameText(message->TargetId, me) && !ctx.Caller.IsAdmin()) {
    return SendError(ctx.Response, "Forbidden: You do not have permission to view this attachment", 403);
  }
  if (!message->HasAttachment()) return SendError(ctx.Response, "No attachment associated with this message", 404);
  // FileOf gives a path only for a plain name inside the folder, so a stored name that points
  // elsewhere ends in the 404 below.
  const std::optional<std::filesystem::path> file = services.Chat.Attachments().FileOf(message->AttachmentFile);
  std::error_code code;
  // The overload with an error code does not throw; a file that is missing or cannot be examined
  // counts as not found.
  if (!file || !std::filesystem::is_regular_file(*file, code))
    return SendError(ctx.Response, "Chat attachment file not found on disk", 404);
  // The reader gets the sender's file name, and images are shown inline while other types are
  // offered as downloads. The answer may be cached for 86400 seconds, one day, but only privately.
  if (!SendAttachment(ctx.Response, *file, message->AttachmentName, message->IsImage, "private, max-age=86400"))
    return SendError(ctx.Response, "Error streaming chat attachment: cannot open the file", 500);
}

}  // namespace

void AddChatRoutes(http::TRouteTable& table, const TMessagingServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // Registers each handler with the same gate and wrapper. Handlers can therefore let a
  // TStoreRefusal escape from the chat manager without catching it.
  const auto add = [&](TMethod method, const char* path, void (*handler)(const TMessagingServices&, TRequestContext&)) {
    table.Add({method, {path}, TGetKind::Fixed, TGate::Auth(), false, RefusalsAnswered(services, handler)});
  };
  add(TMethod::Get, "/api/chat/contacts", HandleContacts);
  add(TMethod::Get, "/api/chat/messages", HandleMessages);
  add(TMethod::Get, "/api/chat/unread-summary", HandleUnreadSummary);
  add(TMethod::Get, "/api/chat/download", HandleDownload);
  // Opened as a plain link too, which carries no header.
  table.AllowQueryToken("/api/chat/download");
  add(TMethod::Post, "/api/chat/send", HandleSend);
  add(TMethod::Post, "/api/chat/read", HandleRead);
}

// The entry point for both mail and chat, so the caller registers them with one call.
void AddMessagingRoutes(http::TRouteTable& table, const TMessagingServices& services) {
  AddMailboxRoutes(table, services);
  AddChatRoutes(table, services);
}

}  // namespace varenda::messaging
