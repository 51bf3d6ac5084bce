/*
 * Exercises chat at two levels: HTTP requests against a running harness, and the chat manager
 * directly on files in a temporary folder. The HTTP tests follow a message from sending through
 * contacts, unread counts, read marks and attachment download, checking at each step who is let
 * in. The store tests write a file first, load a manager from it, change it, and often load a
 * second manager to see what reached the disk. Retention is tested by starting with a store that
 * is exactly full, so that each send pushes one message out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "common/clock.h"
#include "messaging/chat_manager.h"
#include "messaging/messaging_fixture.h"
#include "support/file_utils.h"
#include "support/temp_dir.h"

namespace varenda::messaging {
namespace {

using ChatTest = MessagingTest;

TEST_F(ChatTest, ChannelsTakeOnlyTheRolesTheyAreFor) {
  // Kept in a local because the table stores pointers to tokens, and this one is not a fixture
  // field.
  const std::string office = FHarness.UserToken();
  struct Case {
    const std::string* Token;
    const char* Channel;
    int SendStatus;
  };
  const Case cases[] = {
      {&FKarim, "channel_general", 200},        {&FKarim, "channel_teachers", 200},
      {&FKarim, "channel_supervisors", 403},    {&FKarim, "channel_admin", 403},
      {&FSupervisor, "channel_supervisors", 200}, {&FSupervisor, "channel_admin", 200},
      {&FSupervisor, "channel_teachers", 403},  {&FSecretariat, "channel_admin", 200},
      {&FSecretariat, "channel_teachers", 403}, {&FKarim, "channel_unknown", 403},
      {&FAdmin, "channel_teachers", 200},       {&office, "channel_supervisors", 200},
  };
  // The rows run in order against one store, so the accepted sends stay there for the read-mark
  // checks below.
  for (const Case& c : cases) {
    const http::TResponse r =
        Post("/api/chat/send", Body({{"target_id", c.Channel}, {"message", "سلام"}}), *c.Token);
    EXPECT_EQ(r.Status, c.SendStatus) << c.Channel << " " << r.Body;
    if (c.SendStatus == 403) EXPECT_EQ(Error(r), "Forbidden: You do not have access to this channel");
  }
  // Read marks only in channels the caller may read.
  EXPECT_EQ(PostOk("/api/chat/read", R"({"target_id": "channel_supervisors"})", FKarim)["marked_count"], 0);
  // A channel the caller may not read answers with an empty list instead of an error, although two
  // messages are in it by now.
  EXPECT_EQ(GetOk("/api/chat/messages?target_id=channel_supervisors", FKarim)["messages"].size(), 0u);
  EXPECT_EQ(PostOk("/api/chat/read", R"({"target_id": "channel_supervisors"})", FSecretariat)["marked_count"], 0);
  // Two rows of the table were accepted into channel_supervisors, one from FSupervisor and one
  // from office. The admin sent neither, so both count as newly marked.
  EXPECT_EQ(PostOk("/api/chat/read", R"({"target_id": "channel_supervisors"})", FAdmin)["marked_count"], 2);
  // A direct conversation is open to anyone.
  PostOk("/api/chat/send", Body({{"target_id", "sup_1"}, {"message", "مرحبا"}}), FKarim);
}

TEST_F(ChatTest, ADirectConversationWithItsMarksAndContacts) {
  // The spaces around the text are there to be trimmed, as the next check shows.
  const Json sent = PostOk("/api/chat/send", Body({{"target_id", "prof_2"}, {"message", "  موعد القسم  "}}), FKarim);
  EXPECT_EQ(sent["message"]["message"], "موعد القسم");
  EXPECT_EQ(sent["message"]["is_self"], true);
  // The first 23 characters cover the date, time and milliseconds, which leaves any suffix after
  // them out of the comparison.
  EXPECT_EQ(sent["message"]["created_at"].get<std::string>().substr(0, 23), "2026-12-15T10:20:05.000");

  // Gives a null Json when the id is not listed, which is how the absence checks below work. The
  // reply is kept in a named variable because looping over a member of a temporary would leave the
  // loop with a dangling reference.
  const auto contactOf = [&](const std::string& token, const std::string& id) {
    const Json all = GetOk("/api/chat/contacts", token);
    for (const Json& c : all["contacts"])
      if (c["id"] == id) return c;
    return Json();
  };
  // Seen from the receiving side: Souad is prof_2, and the contact carries the sender's unread
  // message.
  const Json karim = contactOf(FSouad, "prof_1");
  EXPECT_EQ(karim["name"], "كريم بن علي");
  EXPECT_EQ(karim["role_label"], "أستاذ رياضيات");
  EXPECT_EQ(karim["unread_count"], 1);
  EXPECT_EQ(karim["last_message"], "موعد القسم");
  EXPECT_EQ(karim["online"], true);
  EXPECT_TRUE(contactOf(FSouad, "prof_2").is_null()) << "nobody is their own contact";
  EXPECT_TRUE(contactOf(FSouad, "user").is_null());
  EXPECT_EQ(GetOk("/api/chat/unread-summary", FSouad)["total_unread"], 1);

  const Json messages = GetOk("/api/chat/messages?target_id=prof_1", FSouad)["messages"];
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["is_self"], false);
  EXPECT_EQ(messages[0]["is_read"], false);
  // Fetching the messages above did not mark them: the count is still 1 here, and only this call
  // brings the unread total to 0.
  EXPECT_EQ(PostOk("/api/chat/read", R"({"target_id": "prof_1"})", FSouad)["marked_count"], 1);
  EXPECT_EQ(GetOk("/api/chat/unread-summary", FSouad)["total_unread"], 0);
  // A third person sees nothing of it.
  EXPECT_EQ(GetOk("/api/chat/messages?target_id=prof_1", FSupervisor)["messages"].size(), 0u);
}

TEST_F(ChatTest, AttachmentsAreDownloadedPrivatelyUnderASafeName) {
  // Holds quotes, a backslash and a line break, each of which could end or split the header value
  // if copied as it is.
  const std::string name = "تقرير \"نهائي\"\\\r\nنسخة.pdf";
  const Json sent = PostOk("/api/chat/send", Body({{"target_id", "prof_2"}}, name, "%PDF-1.4 bytes"), FKarim);
  // "%PDF-1.4 bytes" is 14 bytes long, and sizes this small are shown in plain bytes.
  EXPECT_EQ(sent["message"]["attachment_size"], 14);
  EXPECT_EQ(sent["message"]["attachment_size_str"], "14 B");
  const std::string target = "/api/chat/download?id=" + sent["message"]["id"].dump();

  const http::TResponse r = Get(target, FSouad);
  ASSERT_EQ(r.Status, 200) << r.Body;
  EXPECT_EQ(r.Body, "%PDF-1.4 bytes");
  EXPECT_EQ(r.Headers.at("Content-Type"), "application/pdf");
  EXPECT_EQ(r.Headers.at("Cache-Control"), "private, max-age=86400");
  const std::string disposition = r.Headers.at("Content-Disposition");
  // After the last backslash come CR, LF and the final word. Each control character turns into an
  // underscore, hence the two in front.
  EXPECT_EQ(disposition.substr(0, disposition.find("; filename*")), "attachment; filename=\"__نسخة.pdf\"")
      << "the part after the last backslash, with nothing that ends the quoted text";
  // The extended form keeps the whole original name, percent-encoded as UTF-8: %20%22 is the space
  // and first quote, and %5C%0D%0A the backslash and line break.
  EXPECT_NE(disposition.find("filename*=UTF-8''%D8%AA%D9%82%D8%B1%D9%8A%D8%B1%20%22"), std::string::npos);
  EXPECT_NE(disposition.find("%5C%0D%0A%D9%86"), std::string::npos);

  struct Case {
    const std::string* Token;
    int Status;
  };
  // Karim is the sender. The admin may download although the conversation is not theirs, while a
  // supervisor outside it may not.
  for (const Case& c : {Case{&FKarim, 200}, Case{&FAdmin, 200}, Case{&FSupervisor, 403}})
    EXPECT_EQ(Get(target, *c.Token).Status, c.Status);
  // An unknown id, an id that is not a number and a missing token are told apart by 404, 400 and
  // 401.
  EXPECT_EQ(Get("/api/chat/download?id=99", FSouad).Status, 404);
  EXPECT_EQ(Get("/api/chat/download?id=x", FSouad).Status, 400);
  EXPECT_EQ(Get(target, "").Status, 401);
}

TEST_F(ChatTest, SendsThatAreRefused) {
  struct Case {
    std::string Body;
    int Status;
    std::string Error;
  };
  // A message of blanks counts as missing, and a file name without an extension is refused like a
  // forbidden one. A data URL with nothing after the comma is an empty attachment, not a decoding
  // failure. The "!!!!" row leaves Error empty because its message is checked by prefix after the
  // loop.
  const Case cases[] = {
      {"[1]", 400, "Invalid JSON"},
      {Body({{"target_id", "prof_2"}, {"message", "  "}}), 400, "target_id and either message or attachment are required"},
      {Body({{"message", "x"}}), 400, "target_id and either message or attachment are required"},
      {Body({{"target_id", "prof_2"}}, "run.exe", "MZ"), 400, "صيغة الملف غير مدعومة في المحادثة الفورية"},
      {Body({{"target_id", "prof_2"}}, "noextension", "x"), 400, "صيغة الملف غير مدعومة في المحادثة الفورية"},
      {Body({{"target_id", "prof_2"}, {"file_name", "a.png"}, {"file_data", "!!!!"}}), 400, ""},
      {Body({{"target_id", "prof_2"}, {"file_name", "a.png"}, {"file_data", "data:image/png;base64,"}}), 400,
       "الملف المرفق فارغ"},
  };
  for (const Case& c : cases) {
    const http::TResponse r = Post("/api/chat/send", c.Body, FKarim);
    EXPECT_EQ(r.Status, c.Status) << c.Body;
    if (!c.Error.empty()) EXPECT_EQ(Error(r), c.Error) << c.Body;
  }
  // Index 5 is the "!!!!" row, so a row added above it must shift this index. Only the start of
  // the message is fixed; the text after it is left open.
  EXPECT_EQ(Error(Post("/api/chat/send", cases[5].Body, FKarim)).rfind("فشل في معالجة الملف المرفق: ", 0), 0u);
  EXPECT_EQ(FHarness.Services->Chat->Count(), 0u);
  // Nothing half-stored: no attachment file stays behind a refused send.
  const std::filesystem::path folder = FHarness.DataDir() / "chat_attachments";
  // A folder that was never created is as good as an empty one.
  EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder));
}

// The limit counts UTF-16 units while the text is UTF-8, so the cut has to weigh each character:
// two bytes of alef are one unit, and four bytes of the face are two.
TEST(ChatTextTest, CutsNeverSplitACharacter) {
  const std::string alef = "\xD8\xA7";          // one UTF-16 unit
  const std::string face = "\xF0\x9F\x98\x80";  // two units
  const auto repeat = [](const std::string& piece, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += piece;
    return s;
  };
  struct Case {
    std::string Text;
    std::string Expected;
  };
  // At 2500 units, 1250 faces fit exactly. With "a" in front, 1249 faces make 1 + 2 * 1249 = 2499
  // units, and one more would reach 2501, so the result stops one unit short instead of halving a
  // pair.
  const Case cases[] = {
      {repeat("a", 2600), repeat("a", 2500)},
      {repeat(alef, 2600), repeat(alef, 2500)},
      {repeat(face, 1300), repeat(face, 1250)},
      {"a" + repeat(face, 1300), "a" + repeat(face, 1249)},
      {repeat(alef, 10), repeat(alef, 10)},
  };
  for (const Case& c : cases) EXPECT_EQ(CutToUnits(c.Text, kChatTextUnits), c.Expected) << c.Text.size();
}

// A store file of the given messages, as the server writes it.
void WriteChatFile(const std::filesystem::path& file, const std::vector<TChatMessage>& messages) {
  // Records come from the message's own ToRecord, so the fixture follows the stored format when
  // that changes.
  Json records = Json::array();
  for (const TChatMessage& m : messages) records.push_back(m.ToRecord());
  test::WriteText(file, Json{{"version", "1.0"}, {"messages", records}}.dump());
}

// A channel message already read by its sender. Passing a file name adds image attachment fields;
// the file itself has to be written by the caller, and the size of 3 matches the three-byte
// contents used below.
TChatMessage StoredMessage(long long id, const std::string& attachment = "") {
  TChatMessage m;
  m.Id = id;
  m.SenderId = "prof_1";
  m.SenderName = "كريم";
  m.SenderRole = "teacher";
  m.TargetId = "channel_general";
  m.Text = "رسالة " + std::to_string(id);
  m.CreatedAt = TDateTime::FromParts(2026, 12, 1, 8, 0, 0);
  m.ReadBy = {"prof_1"};
  if (!attachment.empty()) {
    m.AttachmentName = "صورة.png";
    m.AttachmentFile = attachment;
    m.AttachmentSize = 3;
    m.IsImage = true;
  }
  return m;
}

TEST(ChatStoreTest, RetentionDropsTheOldestWithTheirFiles) {
  test::TTempDir dir;
  const TFixedClock clock(TDateTime::FromParts(2026, 12, 15, 10, 0, 0));
  std::vector<TChatMessage> messages;
  // Fills the store to exactly its limit, so a single send has to drop one message. Ids 1 and 2
  // carry attachments: the first should go, the second should stay.
  for (long long id = 1; id <= static_cast<long long>(kChatKeptMessages); ++id)
    messages.push_back(StoredMessage(id, id == 1 ? "chat_old.png" : id == 2 ? "chat_kept.png" : ""));
  WriteChatFile(dir / "chat_data.json", messages);
  std::filesystem::create_directories(dir / "chat_attachments");
  test::WriteText(dir / "chat_attachments" / "chat_old.png", "old");
  test::WriteText(dir / "chat_attachments" / "chat_kept.png", "new");

  TChatManager chat(dir / "chat_data.json", clock);
  chat.Load();
  std::string error;
  // The fields are sender id, name, role, target and text, in that order.
  const auto added = chat.AddMessage({"prof_2", "سعاد", "teacher", "channel_general", "جديد"}, error);
  ASSERT_TRUE(added && error.empty()) << error;
  // Ids continue after the highest stored one, even though the count stays at the limit.
  EXPECT_EQ(added->Id, static_cast<long long>(kChatKeptMessages) + 1);
  EXPECT_EQ(chat.Count(), kChatKeptMessages);
  EXPECT_FALSE(chat.FindMessageById(1));
  EXPECT_FALSE(std::filesystem::exists(dir / "chat_attachments" / "chat_old.png"));
  // Message 2 survives, so its file must too; this catches a clean-up that removes more than the
  // dropped message's file.
  EXPECT_TRUE(std::filesystem::exists(dir / "chat_attachments" / "chat_kept.png"));
}

TEST(ChatStoreTest, AMalformedFileIsKeptAside) {
  test::TTempDir dir;
  const TFixedClock clock(TDateTime::FromParts(2026, 12, 15, 10, 0, 0));
  // Cut off in the middle of a record, so it cannot be parsed.
  test::WriteText(dir / "chat_data.json", "{\"messages\": [ {\"id\": 1,");
  TChatManager chat(dir / "chat_data.json", clock);
  chat.Load();
  std::string error;
  // Sending still works after the failed load, which writes a new chat_data.json in place of the
  // broken one.
  ASSERT_TRUE(chat.AddMessage({"admin", "المدير", "admin", "channel_general", "صباح الخير"}, error));
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    if (entry.path().filename().string().rfind("chat_data.json.bad-", 0) == 0) {
      // Exactly one copy is expected, holding the broken text byte for byte, so the original stays
      // available for recovery.
      ++kept;
      EXPECT_EQ(test::ReadText(entry.path()), "{\"messages\": [ {\"id\": 1,");
    }
  EXPECT_EQ(kept, 1);
  TChatManager reread(dir / "chat_data.json", clock);
  reread.Load();
  // Only the new message is there; nothing was salvaged from the cut-off record.
  EXPECT_EQ(reread.Count(), 1u);
}

// Readers of messages that retention drops meanwhile, and read marks, beside senders: the
// sanitizer build catches any message used after it was freed.
TEST(ChatStoreTest, ConcurrentSendsReadsAndRetention) {
  test::TTempDir dir;
  const TFixedClock clock(TDateTime::FromParts(2026, 12, 15, 10, 0, 0));
  std::vector<TChatMessage> messages;
  for (long long id = 1; id <= static_cast<long long>(kChatKeptMessages); ++id) messages.push_back(StoredMessage(id));
  WriteChatFile(dir / "chat_data.json", messages);
  TChatManager chat(dir / "chat_data.json", clock);
  chat.Load();

  // Two threads send 30 messages each, so 60 of the oldest messages, ids 1 to 60, are dropped
  // while the other threads run.
  constexpr int kSends = 30;
  std::atomic<int> failures{0};
  std::atomic<size_t> textBytes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSends; ++i) {
        std::string error;
        const auto m = chat.AddMessage({"prof_" + std::to_string(t), "x", "teacher", "channel_general", "m"}, error);
        // Failures are counted in an atomic and checked on the main thread after the joins.
        if (!m || !error.empty()) ++failures;
      }
    });
  threads.emplace_back([&] {
    // Looks up the very ids that the senders are pushing out. Finding nothing is a normal outcome;
    // what matters is that a message once found can still be read, so its text and JSON are
    // touched.
    for (long long id = 1; id <= 2 * kSends; ++id)
      if (const auto m = chat.FindMessageById(id)) textBytes += m->Text.size() + m->ToJSON("admin").dump().size();
  });
  threads.emplace_back([&] {
    std::string error;
    for (int i = 0; i < 10; ++i) chat.MarkAsRead("admin", "admin", "channel_general", error);
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(chat.Count(), kChatKeptMessages);
  TChatManager reread(dir / "chat_data.json", clock);
  reread.Load();
  EXPECT_EQ(reread.Count(), kChatKeptMessages);
  // 60 sends on top of a full store end at this id, so the last send reached the file.
  EXPECT_TRUE(reread.FindMessageById(static_cast<long long>(kChatKeptMessages) + 2 * kSends));
}

}  // namespace
}  // namespace varenda::messaging
