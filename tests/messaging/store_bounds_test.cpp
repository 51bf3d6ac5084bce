// The chat and mail stores under what real use never does: a file held by another program at
// start or refusing a write, messages and attachments of hostile sizes, a store at its size
// bound, downloads of what is not there.

#include <gtest/gtest.h>

#include <functional>

#include "common/clock.h"

#include "app/services.h"
#include "http/http_server.h"
#include "messaging/attachments.h"
#include "messaging/chat_manager.h"
#include "messaging/mailbox_manager.h"
#include "messaging/message_limits.h"
#include "messaging/messaging_fixture.h"
#include "support/file_utils.h"
#include "support/raw_http.h"
#include "support/temp_dir.h"

namespace varenda::messaging {
namespace {

using StoreBoundsTest = MessagingTest;

size_t FilesIn(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder))
    return 0;
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

std::string Repeat(const std::string& unit, size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i)
    text += unit;
  return text;
}

// One of the two stores, as its routes and its file show it.
struct TStore {
  const char* Name;
  const char* File;
  const char* Attachments;
  const char* Send;
  Json Message;      // a send's body, without attachment
  const char* Read;  // what the director sent, as a route lists it
  const char* Download;      // followed by a message's id
  const char* NoAttachment;  // the refusal of a download of a message without one
  const char* NotOnDisk;     // the refusal of a download whose file is gone
  std::function<size_t(const Json&)> Count;
  std::function<void(app::TServices&)> Reload;
};

std::vector<TStore> Stores() {
  return {
      {"chat",
       "chat_data.json",
       "chat_attachments",
       "/api/chat/send",
       {{"target_id", "channel_general"}, {"message", "صباح الخير"}},
       "/api/chat/messages?target_id=channel_general",
       "/api/chat/download?id=",
       "No attachment associated with this message",
       "Chat attachment file not found on disk",
       [](const Json& answer) { return answer["messages"].size(); },
       [](app::TServices& s) { s.Chat->Load(); }},
      {"mail",
       "private_messages.json",
       "mailbox_attachments",
       "/api/mailbox/send",
       {{"recipient_id", "prof_1"}, {"subject", "اجتماع"}, {"body", "غدا 10:00"}},
       "/api/mailbox/outbox",
       "/api/mailbox/download?id=",
       "No attachment for this message",
       "Attachment file not found on disk",
       [](const Json& answer) { return answer["total"].get<size_t>(); },
       [](app::TServices& s) { s.Mailbox->Load(); }},
  };
}

// The file is there at start but cannot be read (here a folder stands in its place, as a
// sharing violation would on Windows): nothing is answered from the empty store or written over
// the file, and once it reads again its history is all there.
TEST_F(StoreBoundsTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  for (const TStore& store : Stores()) {
    SCOPED_TRACE(store.Name);
    const std::filesystem::path file = FHarness.DataDir() / store.File;
    const std::filesystem::path held = FHarness.DataDir() / "held.json";
    for (int i = 0; i < 2; ++i)
      PostOk(store.Send, store.Message.dump(), FAdmin);
    std::filesystem::rename(file, held);
    std::filesystem::create_directories(file / "x");
    store.Reload(*FHarness.Services);

    for (const http::TResponse& r :
         {Get(store.Read, FAdmin), Post(store.Send, store.Message.dump(), FAdmin),
          Post(store.Send, Body(store.Message, "a.pdf", "%PDF"), FAdmin)}) {
      EXPECT_EQ(r.Status, 503) << r.Body;
      EXPECT_NE(Error(r).find("أعد المحاولة"), std::string::npos) << r.Body;
    }
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(FilesIn(FHarness.DataDir() / store.Attachments), 0u)
        << "a refused send keeps no file";

    std::filesystem::remove_all(file);
    std::filesystem::rename(held, file);
    PostOk(store.Send, store.Message.dump(), FAdmin);
    EXPECT_EQ(store.Count(GetOk(store.Read, FAdmin)), 3u);
  }
}

// A send the file could not take is answered 500 and not kept: the lists show what the next
// start will read, and no attachment file stays behind it.
TEST_F(StoreBoundsTest, ASendWhoseWriteFailedIsNotKept) {
  for (const TStore& store : Stores()) {
    SCOPED_TRACE(store.Name);
    const std::filesystem::path file = FHarness.DataDir() / store.File;
    const std::filesystem::path held = FHarness.DataDir() / "held.json";
    PostOk(store.Send, store.Message.dump(), FAdmin);
    // A folder in the file's place: the new file cannot be moved there.
    std::filesystem::rename(file, held);
    std::filesystem::create_directories(file / "x");

    const http::TResponse refused = Post(store.Send, Body(store.Message, "a.pdf", "%PDF"), FAdmin);
    EXPECT_EQ(refused.Status, 500) << refused.Body;
    EXPECT_EQ(store.Count(GetOk(store.Read, FAdmin)), 1u);
    EXPECT_EQ(FilesIn(FHarness.DataDir() / store.Attachments), 0u);

    std::filesystem::remove_all(file);
    std::filesystem::rename(held, file);
    PostOk(store.Send, store.Message.dump(), FAdmin);
    EXPECT_EQ(store.Count(GetOk(store.Read, FAdmin)), 2u);
    store.Reload(*FHarness.Services);
    EXPECT_EQ(store.Count(GetOk(store.Read, FAdmin)), 2u);
  }
}

// The cap is on the decoded bytes: a file of exactly the cap is taken, one byte more is refused.
// Both stores' sends decode through here (a send through a route parses twenty megabytes of
// JSON, which under the sanitizers takes most of a minute).
TEST(AttachmentCapTest, UpToTheCapAndNotAByteMore) {
  struct TCase {
    size_t Bytes;
    bool Taken;
  };
  for (const TCase& c : {TCase{kMaxAttachmentBytes, true}, TCase{kMaxAttachmentBytes + 1, false}}) {
    std::string error;
    const std::optional<std::string> bytes =
        DecodeUpload(EncodeBase64(std::string(c.Bytes, 'a')), error);
    EXPECT_EQ(bytes.has_value(), c.Taken) << c.Bytes;
    EXPECT_EQ(error, c.Taken ? "" : "حجم الملف المرفق يتجاوز الحد المسموح (15 ميغابايت)")
        << c.Bytes;
  }
}

TEST_F(StoreBoundsTest, DownloadsOfWhatIsNotThere) {
  for (const TStore& store : Stores()) {
    SCOPED_TRACE(store.Name);
    const auto download = [&](const Json& sent) {
      return Get(store.Download + std::to_string(sent["message"]["id"].get<long long>()), FAdmin);
    };
    const http::TResponse bare = download(PostOk(store.Send, store.Message.dump(), FAdmin));
    EXPECT_EQ(bare.Status, 404) << bare.Body;
    EXPECT_EQ(Error(bare), store.NoAttachment);

    const Json withFile = PostOk(store.Send, Body(store.Message, "a.pdf", "%PDF"), FAdmin);
    for (const auto& entry :
         std::filesystem::directory_iterator(FHarness.DataDir() / store.Attachments))
      std::filesystem::remove(entry.path());
    const http::TResponse gone = download(withFile);
    EXPECT_EQ(gone.Status, 404) << gone.Body;
    EXPECT_EQ(Error(gone), store.NotOnDisk);
  }
}

// A download larger than what one write of the socket carries reaches the client whole.
TEST_F(StoreBoundsTest, ALargeDownloadThroughTheListener) {
  std::string bytes(200 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  http::THttpServer server(app::CreateModule(*FHarness.Services, ""));
  std::string error;
  ASSERT_TRUE(server.Start(0, error)) << error;
  for (const TStore& store : Stores()) {
    SCOPED_TRACE(store.Name);
    const Json sent = PostOk(store.Send, Body(store.Message, "a.pdf", bytes), FAdmin);
    test::TRawConnection connection(server.Port());
    ASSERT_TRUE(connection.Connected());
    ASSERT_TRUE(connection.Send("GET " + std::string(store.Download) +
                                std::to_string(sent["message"]["id"].get<long long>()) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + FAdmin +
                                "\r\nConnection: close\r\n\r\n"));
    const std::string answer = connection.ReadAnswer();
    ASSERT_EQ(answer.substr(0, 12), "HTTP/1.1 200") << answer.substr(0, 300);
    const size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_TRUE(answer.compare(headEnd + 4, std::string::npos, bytes) == 0)
        << "received " << answer.size() - headEnd - 4 << " bytes of " << bytes.size();
  }
  server.Stop();
}

// A store whose file has reached its bound takes no new message, with a clear refusal, and
// keeps what it has: read marks and deletes still work, and a delete makes room again.
TEST(StoreBoundTest, AFullStoreRefusesNewMessages) {
  test::TTempDir dir;
  const TFixedClock clock(TDateTime::FromParts(2026, 12, 15, 10, 0, 0));
  constexpr size_t kBound = 64 * 1024;
  const std::string text = Repeat("ن", 2000);
  std::string error;
  const auto refusal = [](const std::function<void()>& change) {
    try {
      change();
    } catch (const TStoreRefusal& refused) {
      EXPECT_NE(std::string(refused.what()).find("امتلأ"), std::string::npos);
      return refused.Status();
    }
    return 0;
  };

  TChatManager chat(dir / "chat_data.json", clock, kBound);
  chat.Load();
  size_t sent = 0;
  // Far more than the bound holds: a store without one never refuses.
  constexpr size_t kTries = 200;
  while (sent < kTries &&
         refusal([&] {
           chat.AddMessage({"admin", "المدير", "admin", "channel_general", text}, error);
         }) == 0)
    ++sent;
  ASSERT_LT(sent, kTries);
  EXPECT_GT(sent, 0u);
  EXPECT_LE(test::ReadText(dir / "chat_data.json").size(), kBound);
  EXPECT_EQ(chat.Count(), sent);
  EXPECT_EQ(chat.MarkAsRead("prof_1", "teacher", "channel_general", error),
            static_cast<long long>(sent));

  TMailboxManager mail(dir / "private_messages.json", clock, kBound);
  mail.Load();
  const TMailDraft draft{"admin", "المدير", "admin", "موضوع", text};
  sent = 0;
  while (sent < kTries && refusal([&] { mail.SendMessage(draft, {"prof_1", "كريم"}, error); }) == 0)
    ++sent;
  ASSERT_LT(sent, kTries);
  EXPECT_EQ(refusal([&] {
              mail.SendGroupMessage(draft, {{"prof_1", "كريم"}, {"prof_2", "سعاد"}}, error);
            }),
            507);
  EXPECT_LE(test::ReadText(dir / "private_messages.json").size(), kBound);
  EXPECT_EQ(mail.Count(), sent);
  ASSERT_TRUE(mail.DeleteMessage("prof_1", 1, true, error));
  ASSERT_TRUE(mail.DeleteMessage("admin", 1, false, error));
  EXPECT_EQ(refusal([&] { mail.SendMessage(draft, {"prof_1", "كريم"}, error); }), 0);
}

TEST_F(StoreBoundsTest, SizesBeyondRealUseAreRefused) {
  const std::string arabic = "ن";  // two bytes, one character
  struct Case {
    const char* Path;
    Json Members;
    int Status;
  };
  const Json mail = {{"recipient_id", "prof_1"}, {"subject", "s"}, {"body", "b"}};
  const auto with = [](Json members, const char* name, const std::string& value) {
    members[name] = value;
    return members;
  };
  const std::vector<Case> cases = {
      {"/api/mailbox/send", with(mail, "subject", Repeat(arabic, kMaxSubjectChars)), 200},
      {"/api/mailbox/send", with(mail, "subject", Repeat(arabic, kMaxSubjectChars + 1)), 400},
      {"/api/mailbox/send", with(mail, "body", Repeat(arabic, kMaxBodyChars)), 200},
      {"/api/mailbox/send", with(mail, "body", Repeat(arabic, kMaxBodyChars + 1)), 400},
      {"/api/mailbox/send", with(mail, "recipient_id", std::string(kMaxIdChars + 1, 'p')), 400},
      {"/api/mailbox/send", with(mail, "recipient_name", Repeat(arabic, kMaxNameChars + 1)), 400},
      {"/api/mailbox/send",
       with(with(mail, "file_name", std::string(kMaxFileNameBytes - 4, 'f') + ".pdf"), "file_data",
            "JVBERg=="),
       200},
      {"/api/mailbox/send",
       with(with(mail, "file_name", std::string(kMaxFileNameBytes - 3, 'f') + ".pdf"), "file_data",
            "JVBERg=="),
       400},
      {"/api/chat/send", {{"target_id", std::string(kMaxIdChars + 1, 'p')}, {"message", "m"}}, 400},
      {"/api/chat/send",
       {{"target_id", "prof_1"},
        {"file_name", std::string(kMaxFileNameBytes - 3, 'f') + ".pdf"},
        {"file_data", "JVBERg=="}},
       400},
  };
  for (const Case& c : cases) {
    const http::TResponse r = Post(c.Path, c.Members.dump(), FKarim);
    EXPECT_EQ(r.Status, c.Status) << c.Path << " " << c.Members.dump().substr(0, 120) << " -> "
                                  << r.Body.substr(0, 200);
  }
  EXPECT_EQ(FilesIn(FHarness.DataDir() / "chat_attachments"), 0u);
  EXPECT_EQ(FilesIn(FHarness.DataDir() / "mailbox_attachments"), 1u);
}

// The copies of a group mail share their body: the file holds it once, however many read it,
// and every copy shows it again after a restart, also once some copies are gone.
TEST_F(StoreBoundsTest, AGroupMailKeepsItsBodyOnce) {
  const std::string body = Repeat("نص طويل ", kMaxBodyChars / 8);
  const Json sent =
      PostOk("/api/mailbox/send",
             Json({{"recipient_id", "all_teachers"}, {"subject", "اجتماع"}, {"body", body}}).dump(),
             FAdmin);
  ASSERT_EQ(sent["sent_count"], 2);
  const std::filesystem::path file = FHarness.DataDir() / "private_messages.json";
  EXPECT_EQ(Occurrences(test::ReadText(file), Trim(body)), 1u);

  FHarness.Services->Mailbox->Load();
  for (const std::string* reader : {&FKarim, &FSouad})
    EXPECT_EQ(GetOk("/api/mailbox/inbox", *reader)["messages"][0]["body"], Trim(body));
  const long long first = GetOk("/api/mailbox/inbox", FKarim)["messages"][0]["id"];
  PostOk("/api/mailbox/delete", Json({{"id", first}}).dump(), FKarim);
  PostOk("/api/mailbox/delete", Json({{"id", first}, {"from_inbox", false}}).dump(), FAdmin);
  FHarness.Services->Mailbox->Load();
  EXPECT_EQ(GetOk("/api/mailbox/inbox", FSouad)["messages"][0]["body"], Trim(body));
  EXPECT_EQ(Occurrences(test::ReadText(file), Trim(body)), 1u);
}

}  // namespace
}  // namespace varenda::messaging
