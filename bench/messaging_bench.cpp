// The chat and the mailbox at a busy school's size, in one run: a chat store of 5,000 sent
// messages (3,000 kept) and a mailbox of 5,000 mails (about 10 MB on disk).
//  1. a chat send (on disk when it returns) and a contacts read with 90 teachers, median;
//     goal: each at most 5 ms;
//     beside each send, its floor: the same bytes written, flushed to disk and renamed;
//  2. a mail to one person and a group send to 90 teachers, median; goal: the group send at
//     most 10x the single send; beside it the first design's group send, one rewrite of the
//     whole file per copy;
//  3. the memory the two loaded stores take.
//
//   cmake --build build/bench --target messaging_bench
//   build/bench/messaging_bench [rounds]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/files.h"
#include "messaging/chat_manager.h"
#include "messaging/mailbox_manager.h"
#include "route_floor.h"

namespace {

using namespace varenda;
using namespace varenda::messaging;
using namespace varenda::bench;
namespace fs = std::filesystem;

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

void WriteJson(const fs::path& file, const Json& value) { std::ofstream(file, std::ios::binary) << value.dump(2); }

void SeedChat(const fs::path& file) {
  Json records = Json::array();
  for (long long id = 1; id <= 5000; ++id) {
    TChatMessage m;
    m.Id = id;
    m.SenderId = "prof_" + std::to_string(id % 90 + 1);
    m.SenderName = "أستاذ " + std::to_string(id % 90 + 1);
    m.SenderRole = "teacher";
    m.TargetId = id % 3 == 0 ? "channel_teachers" : id % 3 == 1 ? "admin" : "prof_" + std::to_string(id % 7 + 1);
    m.Text = Repeat("رسالة قصيرة عن القسم ", 4);
    m.CreatedAt = TDateTime::FromParts(2026, 12, 1, 8, 0, 0);
    m.ReadBy = {m.SenderId};
    records.push_back(m.ToRecord());
  }
  WriteJson(file, Json{{"version", "1.0"}, {"messages", records}});
}

void SeedMail(const fs::path& file) {
  Json records = Json::array();
  for (long long id = 1; id <= 5000; ++id) {
    TPrivateMessage m;
    m.Id = id;
    m.SenderId = "admin";
    m.SenderName = "المدير";
    m.SenderRole = "admin";
    m.RecipientId = "prof_" + std::to_string(id % 90 + 1);
    m.RecipientName = "أستاذ " + std::to_string(id % 90 + 1);
    m.Subject = "اجتماع المجلس التربوي";
    m.Body = Repeat("نص المراسلة الإدارية ", 45);
    m.SentAt = TDateTime::FromParts(2026, 12, 1, 8, 0, 0);
    records.push_back(m.ToRecord());
  }
  WriteJson(file, Json{{"next_id", 5001}, {"messages", records}});
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  const fs::path dir = fs::temp_directory_path() / ("varenda-messaging-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  SeedChat(dir / "chat_data.json");
  SeedMail(dir / "private_messages.json");
  const TFixedClock clock(TDateTime::FromParts(2026, 12, 15, 10, 0, 0));

  const long before = ResidentKilobytes();
  TChatManager chat(dir / "chat_data.json", clock);
  chat.Load();
  TMailboxManager mail(dir / "private_messages.json", clock);
  mail.Load();
  const long after = ResidentKilobytes();

  std::vector<TChatContact> contacts = {{"admin", "إدارة المؤسسة / المدير", "admin", "المدير"}};
  std::vector<TMailRecipient> teachers;
  for (int i = 1; i <= 90; ++i) {
    contacts.push_back({"prof_" + std::to_string(i), "أستاذ " + std::to_string(i), "teacher", "أستاذ رياضيات"});
    teachers.push_back({"prof_" + std::to_string(i), "أستاذ " + std::to_string(i)});
  }

  std::string error;
  std::vector<double> chatSend, contactsRead, mailSend, groupSend, rewriteGroup;
  const TMailDraft draft{"admin", "المدير", "admin", "اجتماع", Repeat("نص المراسلة الإدارية ", 45)};
  for (int r = 0; r < rounds; ++r) {
    chatSend.push_back(Milliseconds([&] {
      chat.AddMessage({"prof_1", "أستاذ 1", "teacher", "channel_teachers", "صباح الخير"}, error);
    }));
    contactsRead.push_back(Milliseconds([&] { chat.GetContactsAndChannels("prof_1", "teacher", contacts); }));
    mailSend.push_back(Milliseconds([&] { mail.SendMessage(draft, teachers[r % 90], error); }));
    groupSend.push_back(Milliseconds([&] { mail.SendGroupMessage(draft, teachers, error); }));
  }
  // The first design: every copy of a group send rewrote the whole file.
  for (int r = 0; r < 3; ++r)
    rewriteGroup.push_back(Milliseconds([&] {
      for (const TMailRecipient& to : teachers) mail.SendMessage(draft, to, error);
    }));
  if (!error.empty()) std::fprintf(stderr, "write error: %s\n", error.c_str());

  // The floor of a change on disk: the store's bytes written again, flushed and renamed.
  std::vector<double> chatFloor, mailFloor;
  const std::string chatBytes = *ReadFileBytes(dir / "chat_data.json");
  const std::string mailBytes = *ReadFileBytes(dir / "private_messages.json");
  for (int r = 0; r < rounds; ++r) {
    chatFloor.push_back(Milliseconds([&] { WriteFileAtomic(dir / "floor_chat.json", chatBytes, error); }));
    mailFloor.push_back(Milliseconds([&] { WriteFileAtomic(dir / "floor_mail.json", mailBytes, error); }));
  }

  const double single = Median(mailSend);
  const double group = Median(groupSend);
  std::printf("chat: %zu messages kept, file %.1f MB\n", chat.Count(),
              static_cast<double>(fs::file_size(dir / "chat_data.json")) / 1048576.0);
  std::printf("mailbox: %zu mails, file %.1f MB\n", mail.Count(),
              static_cast<double>(fs::file_size(dir / "private_messages.json")) / 1048576.0);
  std::printf("chat send (on disk)       median %7.2f ms   (goal <= 5); floor %.2f ms, ratio %.2f\n",
              Median(chatSend), Median(chatFloor), Median(chatSend) / Median(chatFloor));
  std::printf("contacts, 91 people       median %7.2f ms   (goal <= 5)\n", Median(contactsRead));
  std::printf("mail to one (on disk)      median %7.2f ms; floor %.2f ms, ratio %.2f\n", single, Median(mailFloor),
              single / Median(mailFloor));
  std::printf("group send to 90          median %7.2f ms   ratio %.2f (goal <= 10)\n", group, group / single);
  std::printf("one rewrite per copy      median %7.2f ms   (%.1fx the group send)\n", Median(rewriteGroup),
              Median(rewriteGroup) / group);
  std::printf("memory of both stores     %.1f MB resident\n", static_cast<double>(after - before) / 1024.0);
  fs::remove_all(dir);
  return 0;
}
