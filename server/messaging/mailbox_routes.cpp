// The mailbox: inbox and outbox pages, sending to one person or a group, read marks, deleting
// from one's own view, the unread badge and attachment downloads.

#include "auth/account_stores.h"
#include "auth/caller.h"
#include "common/text.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "messaging/mailbox_manager.h"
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

// Each extension stands between two commas, the first and last included, so a search for ",.doc,"
// cannot stop inside ",.docx,". The refusal text in HandleSend lists the same formats and has to
// change with this list.
constexpr const char* kMailExtensions = ",.pdf,.doc,.docx,.xls,.xlsx,.ppt,.pptx,.jpg,.jpeg,.png,.gif,.webp,.zip,.rar,.txt,.csv,";

// Keeps the id and name of a member and drops the detail, which mail does not carry.
std::vector<TMailRecipient> Recipients(const std::vector<TStaffMember>& members) {
  std::vector<TMailRecipient> recipients;
  for (const TStaffMember& m : members)
    recipients.push_back({m.Id, m.Name});
  return recipients;
}

// The active accounts a group key names; nothing for a recipient that is no group.
std::optional<std::vector<TMailRecipient>> GroupMembers(const TMessagingServices& services, const std::string& key) {
  if (SameText(key, "all_teachers"))
    return Recipients(ActiveTeachers(services));
  if (SameText(key, "all_supervisors"))
    return Recipients(ActiveSupervisors(services));
  if (SameText(key, "all_secretariat"))
    return Recipients(ActiveSecretariat(services));
  // Not the same as an empty list: a known group without active accounts gives an empty vector,
  // and HandleSend still takes its group branch instead of mailing one person whose id is
  // "all_teachers".
  return std::nullopt;
}

// Text that does not parse as an integer counts like a missing parameter: page=abc asks for page
// 1.
long long QueryNumber(const TRequestContext& ctx, std::string_view name, long long fallback) {
  return ParseInteger(Trim(GetQueryParam(ctx.Request, name))).value_or(fallback);
}

// The mailbox to read is chosen by the caller's own id, not by a parameter, so a request can only
// page through its sender's mail.
void HandleInbox(const TMessagingServices& services, TRequestContext& ctx) {
  SendJSON(ctx.Response, services.Mailbox.GetInbox(ctx.Caller.UserId, QueryNumber(ctx, "page", 1),
                                                   QueryNumber(ctx, "limit", 50)));
}

void HandleOutbox(const TMessagingServices& services, TRequestContext& ctx) {
  SendJSON(ctx.Response, services.Mailbox.GetOutbox(ctx.Caller.UserId, QueryNumber(ctx, "page", 1),
                                                    QueryNumber(ctx, "limit", 50)));
}

void HandleUnreadCount(const TMessagingServices& services, TRequestContext& ctx) {
  Json answer = Json::object();
  answer["success"] = true;
  answer["unread_count"] = services.Mailbox.GetUnreadCount(ctx.Caller.UserId);
  SendJSON(ctx.Response, answer);
}

void HandleSend(const TMessagingServices& services, TRequestContext& ctx) {
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  // The lookups below need an object; an array or a bare number is valid JSON but has no members
  // to read.
  if (!body || !body->is_object()) return SendError(ctx.Response, "Invalid JSON", 400);
  const std::string recipientId = Trim(GetJsonString(&*body, "recipient_id"));
  TMailDraft draft;
  // The three sender fields come from the authenticated caller. A sender named in the body is not
  // read.
  draft.SenderId = ctx.Caller.UserId;
  draft.SenderName = ctx.Caller.UserName;
  draft.SenderRole = ctx.Caller.RoleStr();
  draft.Subject = Trim(GetJsonString(&*body, "subject"));
  draft.Body = Trim(GetJsonString(&*body, "body"));
  draft.Priority = body->contains("priority") ? Trim(GetJsonString(&*body, "priority")) : "normal";
  // A missing or non-integer parent_id becomes 0, which lies below the ids that the read and
  // delete routes accept.
  draft.ParentId = body->contains("parent_id") ? JsonInteger((*body)["parent_id"]).value_or(0) : 0;
  if (recipientId.empty() || draft.Subject.empty() || draft.Body.empty())
    return SendError(ctx.Response, "recipient_id, subject and body are required", 400);
  const std::string recipientName = Trim(GetJsonString(&*body, "recipient_name"));
  const std::string fileName = Trim(GetJsonString(&*body, "file_name"));
  const std::string fileData = Trim(GetJsonString(&*body, "file_data"));
  // Texts are bounded in characters, because an Arabic letter takes two bytes in UTF-8: a subject
  // of 200 such letters is 400 bytes and still passes. The file name is bounded in bytes, as file
  // systems do it, so 128 Arabic letters (256 bytes) are refused.
  if (Utf8Length(recipientId) > kMaxIdChars) return SendError(ctx.Response, kIdTooLong, 400);
  if (Utf8Length(recipientName) > kMaxNameChars)
    return SendError(ctx.Response, "اسم المرسل إليه طويل جداً (200 حرف على الأكثر)", 400);
  if (Utf8Length(draft.Subject) > kMaxSubjectChars)
    return SendError(ctx.Response, "الموضوع طويل جداً (200 حرف على الأكثر)", 400);
  if (Utf8Length(draft.Body) > kMaxBodyChars)
    return SendError(ctx.Response, "نص الرسالة طويل جداً (20000 حرف على الأكثر)", 400);
  if (fileName.size() > kMaxFileNameBytes) return SendError(ctx.Response, kFileNameTooLong, 400);
  // The group is resolved and bounded before the attachment is stored, so an oversized group is
  // refused without leaving a file behind.
  const std::optional<std::vector<TMailRecipient>> members = GroupMembers(services, recipientId);
  if (members && members->size() > kMaxGroupRecipients)
    return SendError(ctx.Response, "المجموعة أكبر من أن تُراسل دفعة واحدة", 400);
  // Both parts are needed. With a name alone or data alone the mail goes out without an
  // attachment.
  if (!fileName.empty() && !fileData.empty()) {
    const std::string extension = ExtensionOf(fileName);
    if (!ExtensionAllowed(extension, kMailExtensions))
      return SendError(ctx.Response,
                       "صيغة الملف غير مدعومة. الصيغ المسموحة: PDF, Word, Excel, PowerPoint, صور, ZIP, RAR, TXT, CSV",
                       400);
    std::string error;
    const std::optional<std::string> bytes = DecodeUpload(fileData, error);
    // Data that cannot be decoded is the sender's error (400), while a failure to store the
    // decoded bytes below is the server's (500).
    if (!bytes) return SendError(ctx.Response, error, 400);
    const std::optional<std::string> stored =
        services.Mailbox.Attachments().Store("att", extension, *bytes, services.Clock, error);
    if (!stored) return SendError(ctx.Response, "فشل في حفظ الملف على الخادم: " + error, 500);
    // Two names are kept: the sender's, which HandleDownload hands to the downloader, and the one
    // the attachment store returned, by which the file is found and removed. The size counts the
    // decoded bytes, not the longer text that was sent.
    draft.AttachmentName = fileName;
    draft.AttachmentFile = *stored;
    draft.AttachmentSize = static_cast<std::int64_t>(bytes->size());
  }

  std::string writeError;
  // A refused store, or a write that failed, keeps no message, so nothing names the stored file.
  const auto dropAttachment = [&] {
    // The draft is read when this runs, not when it is defined. For mail without an attachment the
    // name is empty and nothing is removed.
    if (!draft.AttachmentFile.empty()) services.Mailbox.Attachments().Remove(draft.AttachmentFile);
  };
  if (members) {
    long long sent = 0;
    // Caught only to remove the file. The refusal is thrown on to the wrapper from
    // RefusalsAnswered, which answers it with its own status and text.
    try {
      sent = services.Mailbox.SendGroupMessage(draft, *members, writeError);
    } catch (const TStoreRefusal&) {
      dropAttachment();
      throw;
    }
    // A group that reached nobody also leaves the file without a message, so it is removed, yet
    // without a write error the answer is still a success with sent_count 0.
    if (sent == 0 || !writeError.empty()) dropAttachment();
    if (!writeError.empty()) return SendError(ctx.Response, "تعذر حفظ البريد على القرص: " + writeError, 500);
    Json answer = Json::object();
    answer["success"] = true;
    answer["is_group"] = true;
    answer["sent_count"] = sent;
    return SendJSON(ctx.Response, answer);
  }
  const TMailRecipient to{recipientId, recipientName};
  std::optional<TPrivateMessage> sent;
  try {
    sent = services.Mailbox.SendMessage(draft, to, writeError);
  } catch (const TStoreRefusal&) {
    dropAttachment();
    throw;
  }
  // Tested before the write error because the answer below dereferences sent. No message at all is
  // a 400; a message that was made but did not reach the disk is a 500, and its attachment goes
  // too.
  if (!sent) {
    dropAttachment();
    return SendError(ctx.Response, "Failed to send message", 400);
  }
  if (!writeError.empty()) {
    dropAttachment();
    return SendError(ctx.Response, "تعذر حفظ البريد على القرص: " + writeError, 500);
  }
  Json answer = Json::object();
  answer["success"] = true;
  answer["message"] = sent->ToJSON(ctx.Caller.UserId);
  SendJSON(ctx.Response, answer);
}

// The id of a read or delete body; false when an answer was sent.
bool ReadId(TRequestContext& ctx, Json& body, long long& id) {
  std::optional<Json> parsed = ParseJson(ctx.Request.Body);
  if (!parsed || !parsed->is_object()) {
    SendError(ctx.Response, "Invalid JSON", 400);
    return false;
  }
  // The whole body is handed back beside the id, since HandleDelete reads another member from it.
  body = std::move(*parsed);
  // A missing id, a non-integer one and a negative one all end in the same 400, because the first
  // two become 0.
  id = body.contains("id") ? JsonInteger(body["id"]).value_or(0) : 0;
  if (id <= 0) {
    SendError(ctx.Response, "Valid id is required", 400);
    return false;
  }
  return true;
}

void Answer(TRequestContext& ctx, bool success, const std::string& writeError) {
  // A write error outranks the result: even when the message was found, the caller must not be
  // told of a change that is not on disk. Without one, a message that was not found is answered as
  // success false rather than as an error.
  if (!writeError.empty()) return SendError(ctx.Response, "تعذر حفظ البريد على القرص: " + writeError, 500);
  Json answer = Json::object();
  answer["success"] = success;
  SendJSON(ctx.Response, answer);
}

void HandleRead(const TMessagingServices& services, TRequestContext& ctx) {
  Json body;
  long long id = 0;
  if (!ReadId(ctx, body, id)) return;
  std::string writeError;
  const bool found = services.Mailbox.MarkAsRead(ctx.Caller.UserId, id, writeError);
  Answer(ctx, found, writeError);
}

void HandleDelete(const TMessagingServices& services, TRequestContext& ctx) {
  Json body;
  long long id = 0;
  if (!ReadId(ctx, body, id)) return;
  bool fromInbox = true;
  // A missing or null member keeps the default, the inbox. A boolean is taken as it is; other
  // values count as true only if their text is "true", so "no" selects the outbox.
  if (const auto member = body.find("from_inbox"); member != body.end() && !member->is_null())
    fromInbox = member->is_boolean() ? member->get<bool>() : SameText(JsonTextForm(*member), "true");
  std::string writeError;
  const bool deleted = services.Mailbox.DeleteMessage(ctx.Caller.UserId, id, fromInbox, writeError);
  Answer(ctx, deleted, writeError);
}

void HandleDownload(const TMessagingServices& services, TRequestContext& ctx) {
  const long long id = ParseInteger(Trim(GetQueryParam(ctx.Request, "id"))).value_or(0);
  if (id <= 0) return SendError(ctx.Response, "Invalid message ID", 400);
  const std::optional<TPrivateMessage> message = services.Mailbox.FindMessageById(id);
  if (!message) return SendError(ctx.Response, "Message not found", 404);
  const std::string& me = ctx.Caller.UserId;
  // Only the two parties and an admin may download. The test precedes the attachment checks, so
  // other callers get 403 without learning whether the message carries a file.
  if (!SameText(message->SenderId, me) && !SameText(message->RecipientId, me) && !ctx.Caller.IsAdmin())
    return SendError(ctx.Response, "Forbidden: You do not have permission to access this attachment", 403);
  if (!message->HasAttachment()) return SendError(ctx.Response, "No attachment for this message", 404);
  const std::optional<std::filesystem::path> file = services.Mailbox.Attachments().FileOf(message->AttachmentFile);
  std::error_code code;
  // The error_code form keeps a failed lookup from throwing. It yields false, so a file that
  // cannot be examined is answered like a missing one.
  if (!file || !std::filesystem::is_regular_file(*file, code))
    return SendError(ctx.Response, "Attachment file not found on disk", 404);
  // The cache header lets the downloader's own browser keep the file for an hour (3600 seconds)
  // but no shared cache, since access depends on who asks.
  if (!SendAttachment(ctx.Response, *file, message->AttachmentName, false, "private, max-age=3600"))
    return SendError(ctx.Response, "Error streaming attachment: cannot open the file", 500);
}

}  // namespace

void AddMailboxRoutes(http::TRouteTable& table, const TMessagingServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  const auto add = [&](TMethod method, const char* path, void (*handler)(const TMessagingServices&, TRequestContext&)) {
    // Each handler is wrapped, so a TStoreRefusal thrown anywhere below it becomes an answer. The
    // wrapper holds its own copy of services, whose references must stay valid as long as the
    // table is in use.
    table.Add({method, {path}, TGetKind::Fixed, TGate::Auth(), false, RefusalsAnswered(services, handler)});
  };
  add(TMethod::Get, "/api/mailbox/inbox", HandleInbox);
  add(TMethod::Get, "/api/mailbox/outbox", HandleOutbox);
  add(TMethod::Get, "/api/mailbox/unread-count", HandleUnreadCount);
  add(TMethod::Get, "/api/mailbox/download", HandleDownload);
  // Opened as a plain link too, which carries no header.
  table.AllowQueryToken("/api/mailbox/download");
  add(TMethod::Post, "/api/mailbox/send", HandleSend);
  add(TMethod::Post, "/api/mailbox/read", HandleRead);
  add(TMethod::Post, "/api/mailbox/delete", HandleDelete);
}

}  // namespace varenda::messaging
