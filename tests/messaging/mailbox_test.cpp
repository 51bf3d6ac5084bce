/*
 * Exercises the mailbox through HTTP requests and directly through its manager on a temporary
 * folder. Each recipient of a message gets a separate copy with its own id, while a group's copies
 * share one attachment file. A copy is purged once both sender and recipient have deleted it, and
 * the file goes with the last copy that names it. The store tests check that ids, retention and
 * simultaneous changes keep to these rules, reloading the file with a second manager where
 * persistence matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "messaging/mailbox_manager.h"
#include "messaging/messaging_fixture.h"
#include "support/file_utils.h"
#include "support/temp_dir.h"

namespace varenda::messaging {
namespace {

using MailboxTest = MessagingTest;

// Counts a missing folder as empty, so a test can call it before or after the first attachment is
// stored. The empty braces make a default iterator, which marks the end of the directory.
size_t FilesIn(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder)) return 0;
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST_F(MailboxTest, AGroupSendSharesOneFileUntilTheLastCopyGoes) {
  const Json sent = PostOk("/api/mailbox/send",
                           Body({{"recipient_id", "ALL_TEACHERS"}, {"subject", "اجتماع"}, {"body", "غدا 10:00"},
                                 {"priority", "URGENT"}},
                                "جدول.pdf", "%PDF"),
                           FAdmin);
  EXPECT_EQ(sent["is_group"], true);
  // The group name expands to the two teachers, Karim and Souad, and each gets a copy.
  EXPECT_EQ(sent["sent_count"], 2);
  const std::filesystem::path folder = FHarness.DataDir() / "mailbox_attachments";
  EXPECT_EQ(FilesIn(folder), 1u);

  const Json karimInbox = GetOk("/api/mailbox/inbox", FKarim);
  ASSERT_EQ(karimInbox["messages"].size(), 1u);
  const Json mine = karimInbox["messages"][0];
  // Sent as "URGENT" and stored in lower case.
  EXPECT_EQ(mine["priority"], "urgent");
  EXPECT_EQ(mine["recipient_name"], "كريم بن علي");
  // Souad's copy has its own id, needed below to delete it without touching Karim's.
  const long long souadCopy = GetOk("/api/mailbox/inbox", FSouad)["messages"][0]["id"];
  const std::string download = "/api/mailbox/download?id=" + mine["id"].dump();

  struct Case {
    const std::string* Token;
    int Status;
  };
  // Access goes by the copy, not the file: Souad is refused on Karim's id although her own copy
  // names the same file. The admin gets in here as the sender of it.
  for (const Case& c : {Case{&FKarim, 200}, Case{&FAdmin, 200}, Case{&FSouad, 403}, Case{&FSupervisor, 403}})
    EXPECT_EQ(Get(download, *c.Token).Status, c.Status);
  EXPECT_EQ(Get(download, FHarness.UserToken()).Status, 403);
  const http::TResponse file = Get(download, FKarim);
  EXPECT_EQ(file.Body, "%PDF");
  EXPECT_EQ(file.Headers.at("Cache-Control"), "private, max-age=3600");
  // The quoted form keeps the Arabic letters as they are, and the second form repeats the name
  // percent-encoded.
  EXPECT_EQ(file.Headers.at("Content-Disposition"),
            "attachment; filename=\"جدول.pdf\"; filename*=UTF-8''%D8%AC%D8%AF%D9%88%D9%84.pdf");

  // Souad's copy goes from both sides: the file stays for Karim's.
  const std::string souadId = std::to_string(souadCopy);
  // Without from_inbox, the delete applies to the recipient's side.
  EXPECT_EQ(PostOk("/api/mailbox/delete", R"({"id": )" + souadId + "}", FSouad)["success"], true);
  EXPECT_EQ(GetOk("/api/mailbox/outbox", FAdmin)["total"], 2) << "the sender still sees what the reader deleted";
  // Deletes the sender's side. from_inbox is accepted as the string "false" here and as a plain
  // boolean further down.
  EXPECT_EQ(PostOk("/api/mailbox/delete", R"({"id": )" + souadId + R"(, "from_inbox": "false"})", FAdmin)["success"],
            true);
  // Souad's copy is now gone from both sides, but Karim's still names the file.
  EXPECT_EQ(FilesIn(folder), 1u);
  EXPECT_EQ(Get(download, FKarim).Status, 200);
  const std::string karimId = mine["id"].dump();
  PostOk("/api/mailbox/delete", R"({"id": )" + karimId + "}", FKarim);
  PostOk("/api/mailbox/delete", R"({"id": )" + karimId + R"(, "from_inbox": false})", FAdmin);
  // Karim's copy was the last one naming the file, so both the record and the file are gone.
  EXPECT_EQ(FilesIn(folder), 0u);
  EXPECT_EQ(FHarness.Services->Mailbox->Count(), 0u);
}

TEST_F(MailboxTest, PagesReadMarksAndPriorities) {
  // Only message 1 has a priority outside the known ones: "low" falls back to "normal", while
  // "Critical" is merely put in lower case.
  for (int i = 1; i <= 15; ++i)
    PostOk("/api/mailbox/send",
           Body({{"recipient_id", "prof_1"}, {"subject", "رقم " + std::to_string(i)}, {"body", "نص"},
                 {"priority", i == 1 ? "low" : "Critical"}}),
           FSecretariat);
  const Json second = GetOk("/api/mailbox/inbox?page=2&limit=10", FKarim);
  EXPECT_EQ(second["total"], 15);
  EXPECT_EQ(second["unread_count"], 15);
  // Page 2 of 15 messages at 10 a page holds the last 5. The newest come first, so index 4 is
  // message 1.
  ASSERT_EQ(second["messages"].size(), 5u);
  EXPECT_EQ(second["messages"][4]["subject"], "رقم 1");
  EXPECT_EQ(second["messages"][4]["priority"], "normal");
  EXPECT_EQ(second["messages"][0]["priority"], "critical");
  // A page past the end is empty, not an error.
  EXPECT_EQ(GetOk("/api/mailbox/inbox?page=3&limit=10", FKarim)["messages"].size(), 0u);
  // An oversized limit is cut down, and the reply reports the limit actually used.
  EXPECT_EQ(GetOk("/api/mailbox/inbox?limit=100000", FKarim)["limit"], kMailPageLimit);

  // The id goes out as a quoted string here, unlike the bare numbers in the delete requests above;
  // both forms are accepted.
  const std::string first = R"({"id": ")" + second["messages"][4]["id"].dump() + R"("})";
  EXPECT_EQ(PostOk("/api/mailbox/read", first, FKarim)["success"], true);
  const std::string readAt = GetOk("/api/mailbox/inbox?page=2&limit=10", FKarim)["messages"][4]["read_at"];
  // Moves the clock between the two read calls, so a second marking that overwrote read_at would
  // show as a different time.
  FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 11, 0, 0));
  EXPECT_EQ(PostOk("/api/mailbox/read", first, FKarim)["success"], true);
  EXPECT_EQ(GetOk("/api/mailbox/inbox?page=2&limit=10", FKarim)["messages"][4]["read_at"], readAt);
  // 15 less the one message read; marking it twice counts once.
  EXPECT_EQ(GetOk("/api/mailbox/unread-count", FKarim)["unread_count"], 14);
  // Somebody else's message is neither read nor deleted by another.
  EXPECT_EQ(PostOk("/api/mailbox/read", first, FSouad)["success"], false);
  EXPECT_EQ(PostOk("/api/mailbox/delete", first, FSouad)["success"], false);
}

TEST_F(MailboxTest, SendsThatAreRefused) {
  struct Case {
    std::string Body;
    std::string Error;
  };
  // A subject of blanks is treated as missing, and the "setup.exe" row is refused for its file
  // type although its other fields are valid.
  const Case cases[] = {
      {"\"text\"", "Invalid JSON"},
      {Body({{"recipient_id", "prof_1"}, {"subject", " "}, {"body", "x"}}), "recipient_id, subject and body are required"},
      {Body({{"recipient_id", "prof_1"}, {"subject", "x"}, {"body", "x"}}, "setup.exe", "MZ"),
       "صيغة الملف غير مدعومة. الصيغ المسموحة: PDF, Word, Excel, PowerPoint, صور, ZIP, RAR, TXT, CSV"},
  };
  for (const Case& c : cases) {
    const http::TResponse r = Post("/api/mailbox/send", c.Body, FKarim);
    EXPECT_EQ(r.Status, 400) << c.Body;
    EXPECT_EQ(Error(r), c.Error) << c.Body;
  }
  EXPECT_EQ(Error(Post("/api/mailbox/read", R"({"id": 0})", FKarim)), "Valid id is required");
  EXPECT_EQ(Error(Get("/api/mailbox/download?id=0", FKarim)), "Invalid message ID");
  // 7 is a valid id that no message has, so the answer is 404, where 0 above is refused as
  // malformed.
  EXPECT_EQ(Get("/api/mailbox/download?id=7", FKarim).Status, 404);
  EXPECT_EQ(Get("/api/mailbox/inbox", "").Status, 401);
}

TEST(MailboxStoreTest, IdsAreNeverGivenTwice) {
  test::TTempDir dir;
  const TFixedClock clock(TDateTime::FromParts(2026, 12, 15, 10, 0, 0));
  const TMailDraft draft{"admin", "المدير", "admin", "موضوع", "نص"};
  std::string error;
  {
    // The scope ends this manager before the next one loads the file, so the second knows only
    // what was written to disk.
    TMailboxManager mail(dir / "private_messages.json", clock);
    mail.Load();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(mail.SendMessage(draft, {"prof_1", "كريم"}, error));
    // The newest goes from both sides and is purged from the file.
    ASSERT_TRUE(mail.DeleteMessage("prof_1", 3, true, error));
    ASSERT_TRUE(mail.DeleteMessage("admin", 3, false, error));
    EXPECT_EQ(mail.Count(), 2u);
  }
  TMailboxManager mail(dir / "private_messages.json", clock);
  mail.Load();
  TMailDraft reply = draft;
  reply.ParentId = 2;
  const auto answer = mail.SendMessage(reply, {"prof_1", "كريم"}, error);
  ASSERT_TRUE(answer);
  // The file now holds messages 1 and 2, so counting on from the highest stored id would give 3
  // again. Getting 4 means the last id handed out survives the purge and the reload.
  EXPECT_EQ(answer->Id, 4);
}

TEST(MailboxStoreTest, RetentionDeletesFilesNoMessageNames) {
  test::TTempDir dir;
  const TFixedClock clock(TDateTime::FromParts(2026, 12, 15, 10, 0, 0));
  Json records = Json::array();
  for (long long id = 1; id <= static_cast<long long>(kMailKeptMessages); ++id) {
    TPrivateMessage m;
    m.Id = id;
    m.SenderId = "admin";
    m.RecipientId = "prof_1";
    m.Subject = "s";
    m.Body = "b";
    m.SentAt = TDateTime::FromParts(2026, 12, 1, 8, 0, 0);
    // Message 1 has a file to itself, while 2 and 3 share one, so the three sends below drop the
    // owners one at a time.
    if (id <= 3) {
      m.AttachmentName = "a.pdf";
      m.AttachmentFile = id == 1 ? "att_alone.pdf" : "att_shared.pdf";
      m.AttachmentSize = 1;
    }
    records.push_back(m.ToRecord());
  }
  test::WriteText(dir / "private_messages.json", Json{{"messages", records}}.dump());
  std::filesystem::create_directories(dir / "mailbox_attachments");
  for (const char* name : {"att_alone.pdf", "att_shared.pdf"}) test::WriteText(dir / "mailbox_attachments" / name, "x");

  TMailboxManager mail(dir / "private_messages.json", clock);
  mail.Load();
  std::string error;
  // Each send pushes the oldest message out.
  ASSERT_TRUE(mail.SendMessage({"admin", "المدير", "admin", "s", "b"}, {"prof_1", "كريم"}, error));
  EXPECT_FALSE(std::filesystem::exists(dir / "mailbox_attachments" / "att_alone.pdf"));
  // Message 1 was dropped and its file went with it; messages 2 and 3 still name the shared one.
  EXPECT_TRUE(std::filesystem::exists(dir / "mailbox_attachments" / "att_shared.pdf"));
  ASSERT_TRUE(mail.SendMessage({"admin", "المدير", "admin", "s", "b"}, {"prof_1", "كريم"}, error));
  // Message 2 is gone, but message 3 still holds the file. The third send drops that last owner,
  // and only then may the file be deleted.
  EXPECT_TRUE(std::filesystem::exists(dir / "mailbox_attachments" / "att_shared.pdf"));
  ASSERT_TRUE(mail.SendMessage({"admin", "المدير", "admin", "s", "b"}, {"prof_1", "كريم"}, error));
  EXPECT_FALSE(std::filesystem::exists(dir / "mailbox_attachments" / "att_shared.pdf"));
  EXPECT_EQ(mail.Count(), kMailKeptMessages);
}

// Senders, readers, marks and deletes at once: every send gets its own id, and the file holds
// what the mailbox holds.
TEST(MailboxStoreTest, ConcurrentSendsReadsMarksAndDeletes) {
  test::TTempDir dir;
  const TFixedClock clock(TDateTime::FromParts(2026, 12, 15, 10, 0, 0));
  TMailboxManager mail(dir / "private_messages.json", clock);
  mail.Load();
  constexpr int kSends = 20;
  std::atomic<int> failures{0};
  // Only the first list is filled, by thread 0 alone, and it is read after the joins, so it needs
  // no lock.
  std::vector<std::vector<long long>> ids(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSends; ++i) {
        std::string error;
        const TMailDraft draft{"admin", "المدير", "admin", "موضوع", "نص " + std::to_string(i)};
        // Thread 0 sends to one recipient and thread 1 to a group of two, so 20 rounds store 20 +
        // 40 = 60 messages.
        if (t == 0) {
          const auto sent = mail.SendMessage(draft, {"prof_1", "كريم"}, error);
          if (!sent || !error.empty()) ++failures;
          // The return value is the number of copies stored, so anything but 2 is a failure.
          if (sent) ids[0].push_back(sent->Id);
        } else if (mail.SendGroupMessage(draft, {{"prof_2", "سمير"}, {"sup_1", "هدى"}}, error) != 2 ||
                   !error.empty()) {
          ++failures;
        }
      }
    });
  threads.emplace_back([&] {
    // Works on ids that may not exist yet or may belong to someone else. Such misses must leave
    // error empty, so only a reported error counts as a failure.
    for (long long id = 1; id <= kSends; ++id) {
      std::string error;
      mail.GetInbox("prof_1", 1, kMailPageLimit);
      mail.GetUnreadCount("prof_2");
      mail.MarkAsRead("prof_2", id, error);
      mail.DeleteMessage("sup_1", id, true, error);
      if (!error.empty()) ++failures;
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // sup_1 deletes only the recipient's side, so each such copy stays for its sender and the total
  // is still 3 * 20.
  EXPECT_EQ(mail.Count(), 3u * kSends);
  // The set drops duplicates, so a repeated id would make it smaller than the number of sends.
  EXPECT_EQ(std::set<long long>(ids[0].begin(), ids[0].end()).size(), static_cast<size_t>(kSends));
  TMailboxManager reread(dir / "private_messages.json", clock);
  reread.Load();
  EXPECT_EQ(reread.Count(), 3u * kSends);
  // Only prof_2 marks messages here, and listing prof_1's inbox does not mark them, so all 20 are
  // still unread after the reload.
  EXPECT_EQ(reread.GetUnreadCount("prof_1"), kSends);
}

}  // namespace
}  // namespace varenda::messaging
