// The real server killed (SIGKILL) at random moments while it saves chat and mail, summons,
// account changes and staged absences, a few dozen times. After each restart every file still
// parses, every write that was answered 200 is there, and a staged absence is pending or
// written, never lost.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "common/files.h"
#include "common/json.h"
#include "support/temp_dir.h"

namespace varenda::reliability {
namespace {

namespace fs = std::filesystem;

// The server is looked for beside the running test binary, through the Linux link /proc/self/exe,
// so the working directory does not matter.
fs::path ServerExecutable() { return fs::read_symlink("/proc/self/exe").parent_path() / "VarendaServer"; }

// Binding to port 0 lets the kernel choose a free loopback port, and getsockname reads the number
// back. The probe is closed so that the server can bind that number itself.
int FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

// Owns one server process: construction starts it, and Kill or the destructor ends it with
// SIGKILL, which the server cannot catch to flush anything. A failed ASSERT that leaves the test
// also passes through the destructor, so no server outlives its round.
class TServerProcess {
 public:
  TServerProcess(const fs::path& dir) {
    FPid = ::fork();
    // Only the child sees 0 here. execl returns only on failure, and _exit then ends the child
    // without running the exit handlers it inherited from the test program.
    if (FPid == 0) {
      const std::string exe = ServerExecutable().string();
      const std::string folder = dir.string();
      ::execl(exe.c_str(), exe.c_str(), "--demo", folder.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~TServerProcess() { Kill(); }
  void Kill() {
    // FPid is -1 after a kill, so the destructor's later call does nothing. The guard also covers
    // a failed fork: kill with pid -1 would signal every process this user may signal.
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    // Waiting reaps the child and makes sure it is gone before the next round starts a server on
    // the same port and folder.
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
};

std::optional<Json> ReadJsonFile(const fs::path& file) {
  std::optional<std::string> text = ReadFileBytes(file);
  if (!text) return std::nullopt;
  // A UTF-8 byte order mark is three bytes long and no part of the JSON text, so it is cut off
  // before parsing.
  if (text->rfind("\xEF\xBB\xBF", 0) == 0) text->erase(0, 3);
  return ParseJson(*text);
}

// What the server answered 200 to, by kind.
struct TAcknowledged {
  std::set<std::string> ChatTexts;
  std::set<std::string> MailSubjects;
  // The ids the server gave in its answers, not the student names that were sent.
  std::set<long long> Summons;
  std::string SupervisorPin;                 // the last one answered 200
  std::set<std::string> PinsAfterLastAnswer;  // sent after it, maybe applied before the kill
  std::vector<std::pair<std::string, long long>> TeacherAbsences;  // date, teacher
};

class CrashTest : public ::testing::Test {
 protected:
  // The port is chosen once and put in the config file, so each restarted server listens where
  // Client connects. The file has to exist before the first server starts.
  CrashTest() : FPort(FreePort()) {
    const Json config = {{"port", FPort}, {"open_browser", false}, {"db_dir", (FDir / "db").string()}};
    std::ofstream(FDir / "config.json") << config.dump();
  }

  // Each call gets a fresh client, so no connection to a killed server is carried into the next
  // round. The timeouts bound how long a call can hang on a server that has stopped answering.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", FPort);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::seconds(10));
    return client;
  }
  bool WaitReady() const {
    // 300 tries with 100 ms between them give the server about 30 seconds if connections are
    // refused at once.
    for (int i = 0; i < 300; ++i) {
      if (auto r = Client().Get("/api/version"); r && r->status == 200) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // No connection, no answer and any status but 200 all give nullopt, so a caller can't tell a
  // refusal from a dead server. Write asks for the version to tell them apart.
  std::optional<Json> Call(const std::string& method, const std::string& path, const Json& body = {}) const {
    httplib::Client client = Client();
    const httplib::Headers headers = {{"Authorization", "Bearer " + FToken}};
    const auto r = method == "GET" ? client.Get(path, headers) : client.Post(path, headers, body.dump(), "application/json");
    if (!r || r->status != 200) return std::nullopt;
    return ParseJson(r->body);
  }
  // Stores the token that Call sends. A failed ASSERT leaves only this function; in the rounds,
  // the test itself stops at its HasFailure check.
  void Login() {
    httplib::Client client = Client();
    const auto r = client.Post("/api/login", R"({"password": "vexil"})", "application/json");
    ASSERT_TRUE(r && r->status == 200);
    FToken = Json::parse(r->body)["token"];
  }

  // Writes one change of each kind in turn until the server stops answering, counting the
  // answered ones. Each round starts with another kind, so that every kind is the first write
  // of some rounds, however slow the machine.
  void Write(int round, TAcknowledged& acked, long long supervisor,
             const std::vector<long long>& teachers, std::atomic<int>& answeredWrites) const {
    for (int i = 0;; ++i) {
      // Round 3, step 17 gives "r3-17". The tag is unique over all rounds, so a lost write can't
      // be hidden by another one with the same text.
      const std::string tag = "r" + std::to_string(round) + "-" + std::to_string(i);
      bool answered = false;
      // In round 3, step 0 takes case 3, step 1 case 4 and step 2 case 0. Over 24 rounds each of
      // the five kinds comes first at least four times.
      switch ((i + round) % 5) {
        case 0:
          answered = Call("POST", "/api/chat/send", {{"target_id", "channel_general"}, {"message", tag}}).has_value();
          if (answered) acked.ChatTexts.insert(tag);
          break;
        case 1:
          answered = Call("POST", "/api/mailbox/send", {{"recipient_id", "user"}, {"subject", tag}, {"body", "نص"}})
                         .has_value();
          if (answered) acked.MailSubjects.insert(tag);
          break;
        case 2: {
          const auto r = Call("POST", "/api/convocations",
                              {{"student_name", tag}, {"class_name", "1م1"}, {"teacher_name", "أستاذ"}});
          answered = r.has_value();
          if (answered) acked.Summons.insert((*r)["id"].get<long long>());
          break;
        }
        case 3: {
          // Always five digits, from 10000 to 99998. Round 2, step 1 gives 10000 + (1994 + 31) =
          // 12025.
          const std::string pin = std::to_string(10000 + (round * 997 + i * 31) % 89999);
          // Noted before the request goes out, because the kill can land after the server saved
          // the PIN but before its answer came back. An answer makes this PIN the confirmed one
          // and empties the set.
          acked.PinsAfterLastAnswer.insert(pin);
          answered = Call("POST", "/api/admin/supervisors-accounts/save", {{"id", supervisor}, {"password", pin}})
                         .has_value();
          if (answered) {
            acked.SupervisorPin = pin;
            acked.PinsAfterLastAnswer.clear();
          }
          break;
        }
        case 4: {
          // Days run from 1 to 28 and are padded to two digits. Round 3, step 1 gives 1 + 22 % 28
          // = 23, so the date is 2026-11-23.
          const int day = 1 + (round * 7 + i) % 28;
          const std::string date = "2026-11-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
          const long long teacher = teachers[static_cast<size_t>(round * 13 + i) % teachers.size()];
          answered = Call("POST", "/api/absences/teachers/save",
                          {{"date", date}, {"id_prof", teacher}, {"name", "أستاذ"}, {"matin", true}})
                         .has_value();
          // The same date and teacher can come up again in a later step. The pair is then listed
          // twice, which only repeats a check for presence.
          if (answered) acked.TeacherAbsences.emplace_back(date, teacher);
          break;
        }
      }
      if (answered)
        ++answeredWrites;
      // One refused write does not end the loop. The writer returns only when the version request
      // fails too, which is how it learns of the kill.
      if (!answered && !Call("GET", "/api/version")) return;
    }
  }

  // Needs a running server and a current token: chat, mail and the PIN are read from the files,
  // but summons and teacher absences are asked over HTTP. Extra entries are accepted, since a
  // write may have been saved without its answer arriving; only a missing acknowledged one fails.
  void ExpectConsistent(const TAcknowledged& acked) const {
    for (const char* name : {"config.json", "teachers_accounts.json", "supervisors_accounts.json",
                             "secretariat_accounts.json", "chat_data.json", "private_messages.json"}) {
      // A missing file passes this line. If it should have held acknowledged chat or mail, the
      // sets below stay empty and the entries are reported as lost.
      if (fs::exists(FDir / name)) EXPECT_TRUE(ReadJsonFile(FDir / name)) << name << " no longer parses";
    }
    std::set<std::string> texts, subjects;
    if (const auto chat = ReadJsonFile(FDir / "chat_data.json"))
      for (const Json& m : (*chat)["messages"]) texts.insert(m["message"].get<std::string>());
    if (const auto mail = ReadJsonFile(FDir / "private_messages.json"))
      for (const Json& m : (*mail)["messages"]) subjects.insert(m["subject"].get<std::string>());
    for (const std::string& t : acked.ChatTexts) EXPECT_TRUE(texts.count(t)) << "chat message lost: " << t;
    for (const std::string& s : acked.MailSubjects) EXPECT_TRUE(subjects.count(s)) << "mail lost: " << s;

    std::set<long long> summons;
    if (const auto list = Call("GET", "/api/convocations/list?status=all"))
      for (const Json& row : *list) summons.insert(row["id"].get<long long>());
    for (long long id : acked.Summons) EXPECT_TRUE(summons.count(id)) << "summons lost: " << id;

    if (!acked.SupervisorPin.empty()) {
      const auto accounts = ReadJsonFile(FDir / "supervisors_accounts.json");
      ASSERT_TRUE(accounts);
      // The first account is the one checked, matching the test, which takes the supervisor's id
      // from the first entry of the server's list.
      const std::string pin = (*accounts)[0]["password"];
      // Either the last confirmed PIN or one sent after it may be stored. An older one means that
      // a confirmed change was undone.
      EXPECT_TRUE(pin == acked.SupervisorPin || acked.PinsAfterLastAnswer.count(pin))
          << "supervisor PIN " << pin << ", last answered " << acked.SupervisorPin;
    }
    for (const auto& [date, teacher] : acked.TeacherAbsences) {
      const auto day = Call("GET", "/api/absences/teachers?date=" + date);
      ASSERT_TRUE(day) << date;
      bool found = false;
      for (const Json& row : *day) found = found || row["id_prof"].get<long long>() == teacher;
      EXPECT_TRUE(found) << "teacher absence lost: " << date << " " << teacher;
    }
  }

  // One folder serves all rounds, so each restart reads what the earlier kills left behind.
  test::TTempDir FDir;
  int FPort;
  std::string FToken;
};

TEST_F(CrashTest, KilledWhileSavingLosesNothingAnswered) {
  ASSERT_TRUE(fs::exists(ServerExecutable())) << ServerExecutable();
  // A fixed seed repeats the sequence of delays from run to run. Where in a write the kill lands
  // still depends on the machine's timing.
  std::mt19937 random(12345);
  TAcknowledged acked;
  long long supervisor = 0;
  std::vector<long long> teachers;
  constexpr int kRounds = 24;
  for (int round = 0; round < kRounds; ++round) {
    TServerProcess server(FDir.Path());
    ASSERT_TRUE(WaitReady()) << "round " << round;
    Login();
    // The ids are read once and reused in later rounds, which work on the same data folder.
    if (round == 0) {
      const auto supervisors = Call("GET", "/api/admin/supervisors-accounts");
      const auto staff = Call("GET", "/api/admin/teachers-accounts");
      ASSERT_TRUE(supervisors && staff);
      supervisor = (*supervisors)["accounts"][0]["id"];
      for (const Json& t : (*staff)["accounts"]) teachers.push_back(t["id_prof"]);
      ASSERT_FALSE(teachers.empty());
    }
    // Checked after the restart and before new writes, so it judges what the previous kill left.
    // In round 0 nothing is acknowledged yet, and only the parsing of the files is tested.
    ExpectConsistent(acked);
    if (HasFailure()) return;
    // Atomic because this thread polls it while the writer counts. The writer fills acked without
    // a lock, so acked must not be read here until the join.
    std::atomic<int> answeredWrites = 0;
    std::thread writer([&] { Write(round, acked, supervisor, teachers, answeredWrites); });
    // The kill lands after the round's first answered write, at a random moment from there.
    for (int waited = 0; answeredWrites == 0 && waited < 6000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 700)(random)));
    // The kill has to come before the join, since the writer stops only once the server no longer
    // answers.
    server.Kill();
    writer.join();
  }
  // One more start, without writes, checks what the last round's kill left.
  TServerProcess server(FDir.Path());
  ASSERT_TRUE(WaitReady());
  Login();
  ExpectConsistent(acked);
  // Every kind of write was answered (each was the first write of some round), so each check
  // above had something to find.
  for (size_t count : {acked.ChatTexts.size(), acked.MailSubjects.size(), acked.Summons.size(),
                       acked.TeacherAbsences.size()})
    EXPECT_GT(count, 0u);
  EXPECT_FALSE(acked.SupervisorPin.empty());
}

}  // namespace
}  // namespace varenda::reliability
