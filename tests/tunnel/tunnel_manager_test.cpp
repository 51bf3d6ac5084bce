/*
 * Runs the tunnel manager against a scripted client, a real child process, and tests the parsing
 * of the client's output on its own. The fixture chooses the client's behaviour through
 * environment variables, which a child inherits when it starts, so a scenario has to be set before
 * the start it is meant for. Each child appends its process id, arguments, token and inherited
 * descriptors to a record file, which the tests read back. Results come from other threads and
 * processes, so the helpers poll with a bound, and listener data is kept under a mutex. The last
 * tests need no process: they feed text to the URL finder, the recognisers and the decoding
 * buffer.
 */
#include "tunnel/tunnel_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "support/fake_tunnel_client/fake_tunnel_script.h"
#include "support/temp_dir.h"
#include "tunnel/tunnel_output.h"

namespace varenda::tunnel {
namespace {

namespace fs = std::filesystem;
namespace script = test::fake_tunnel;

// The messages are written out in full and compared exactly, so a change of wording in the manager
// shows up as a failure here.
constexpr const char* kTokenRequired = "رمز النفق (Tunnel Token) مطلوب لتشغيل الخدمة المخصصة.";
constexpr const char* kTokenRefused = "رمز النفق (Token) غير صالح أو منتهي الصلاحية.";
constexpr const char* kTimedOut = "Délai d'attente dépassé pour la création du tunnel Cloudflare.";
constexpr const char* kDisconnected = "Le tunnel Cloudflare a été déconnecté.";
// The UTF-8 bytes of U+FFFD, the character that stands in for undecodable input.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Sets an environment variable for one test and puts the old value back.
class TEnvOverride {
 public:
  // The old value is copied before Set runs, because the pointer from getenv may not survive a
  // later setenv or unsetenv of the same name.
  TEnvOverride(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name))
      FOld = old;
    Set(value);
  }
  // A variable that was not set before is removed again, not left as an empty string.
  ~TEnvOverride() { Set(FOld ? FOld->c_str() : nullptr); }
  // A null value removes the variable; an empty string sets it to empty, which a child can tell
  // apart.
  void Set(const char* value) {
    if (value)
      setenv(FName.c_str(), value, 1);
    else
      unsetenv(FName.c_str());
  }

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

// One start of the fake client, as it recorded it.
struct TRecordedStart {
  long long Pid = 0;
  std::vector<std::string> Args;
  // Reads "<unset>" when the client found no token in its environment.
  std::string Token;
  // A byte count kept as text: "0" means that the input was empty.
  std::string StdinBytes;
  std::string OpenFds;
};

// Collects the starts in the order in which they were recorded. An entry counts only once its
// "end" line is there, so a client caught in the middle of writing is left out, and a missing file
// gives an empty list.
std::vector<TRecordedStart> ReadRecord(const fs::path& path) {
  std::vector<TRecordedStart> starts;
  std::ifstream in(path);
  std::string line;
  TRecordedStart current;
  while (std::getline(in, line)) {
    // Splits at the first space only, so a value may contain spaces itself. For "start x=812" the
    // value is "x=812" and the number after "=" becomes the pid; the new entry also clears the
    // arguments left from the one before.
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "start")
      current = {std::stoll(value.substr(value.find('=') + 1)), {}, {}, {}, {}};
    else if (key == "arg")
      current.Args.push_back(value);
    else if (key == "token")
      current.Token = value;
    else if (key == "stdin_bytes")
      current.StdinBytes = value;
    else if (key == "open_fds")
      current.OpenFds = value;
    else if (key == "end")
      starts.push_back(current);
  }
  return starts;
}

// A client that has ended and been waited for has no entry left; a zombie still has one.
bool IsAlive(long long pid) {
  return fs::exists("/proc/" + std::to_string(pid));
}

// Reads the status until it is no longer the given one (the change comes from another thread
// or another process; the bound only keeps a broken build from hanging).
TTunnelInfo InfoOnceNot(TTunnelManager& manager, TTunnelStatus status) {
  // Waits at most 5000 times 2 ms, so about 10 s at the least, and then returns the last reading
  // even if the status has not changed. Callers therefore still have to check the status.
  TTunnelInfo info = manager.GetTunnelInfo();
  for (int i = 0; i < 5000 && info.Status == status; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    info = manager.GetTunnelInfo();
  }
  return info;
}

// The opposite wait, with the same bound. It samples, so a status that comes and goes between two
// reads can be missed; it suits states that last, such as a start that is held waiting.
TTunnelInfo InfoOnce(TTunnelManager& manager, TTunnelStatus status) {
  TTunnelInfo info = manager.GetTunnelInfo();
  for (int i = 0; i < 5000 && info.Status != status; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    info = manager.GetTunnelInfo();
  }
  return info;
}

class TunnelManagerTest : public ::testing::Test {
 protected:
  // The manager uses the fixture's clock, so it has to end before the fixture does; a local
  // variable in a test body does.
  std::unique_ptr<TTunnelManager> Manager() {
    return std::make_unique<TTunnelManager>(FClock, [] { return fs::path(FAKE_TUNNEL_CLIENT); });
  }
  void Scenario(const char* name) { FScenario.Set(name); }
  std::vector<TRecordedStart> Starts() const { return ReadRecord(FDir / "record.txt"); }
  // The clients write their record as they begin, a moment after they are started.
  std::vector<TRecordedStart> StartsOnceRecorded(size_t count) const {
    // Reads the whole file again on each round and may return fewer entries than asked for when
    // the bound runs out, so callers check the size.
    auto starts = Starts();
    for (int i = 0; i < 5000 && starts.size() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      starts = Starts();
    }
    return starts;
  }

  // Declared before FRecord, whose initial value is built from this folder.
  test::TTempDir FDir;
  TFixedClock FClock{TDateTime::FromParts(2024, 5, 1, 8, 30, 0)};
  TEnvOverride FScenario{"FAKE_TUNNEL_SCENARIO", "quick"};
  // The temporary path lives until the constructor has returned, and setenv copies the text, so
  // the pointer is not needed afterwards.
  TEnvOverride FRecord{"FAKE_TUNNEL_RECORD", (FDir / "record.txt").c_str()};
  TEnvOverride FDelay{"FAKE_TUNNEL_DELAY_MS", nullptr};
  // Removes a token that the surrounding environment may carry; otherwise it could reach the
  // client and spoil the "<unset>" check.
  TEnvOverride FToken{"TUNNEL_TOKEN", nullptr};
};

TEST_F(TunnelManagerTest, QuickTunnelReportsTheAddressFromTheBox) {
  auto manager = Manager();
  // The arguments are the port, whether the tunnel is a custom one, its domain, the longest wait
  // in seconds and the token.
  ASSERT_TRUE(manager->StartTunnel(8080, false, "", 3, ""));
  const TTunnelInfo info = manager->GetTunnelInfo();
  EXPECT_TRUE(info.Available);
  EXPECT_EQ(info.Status, TTunnelStatus::Connected);
  EXPECT_EQ(info.StatusStr, "connected");
  EXPECT_EQ(info.PublicUrl, script::kQuickUrl);
  EXPECT_EQ(info.Port, 8080u);
  EXPECT_EQ(info.Mode, TTunnelMode::Quick);
  EXPECT_EQ(info.ModeStr, "quick");
  EXPECT_EQ(info.LastError, "");
  EXPECT_EQ(info.StartedAt, FClock.Now());

  // No polling is needed: a connected quick tunnel has already printed its address, and the client
  // writes its record as it begins.
  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].Args, (std::vector<std::string>{"tunnel", "--url", "http://127.0.0.1:8080",
                                                      "--no-autoupdate"}));
  EXPECT_EQ(starts[0].Token, "<unset>");
  // Nothing of the server's reaches the client: an empty input, no descriptor past the pipe.
  EXPECT_EQ(starts[0].StdinBytes, "0");
  EXPECT_EQ(starts[0].OpenFds, "");

  // The client does not outlive the manager.
  manager.reset();
  // Checked at once, without waiting, so the destructor must have both ended the client and waited
  // for it; a zombie would still count as alive.
  EXPECT_FALSE(IsAlive(starts[0].Pid));
}

TEST_F(TunnelManagerTest, CustomTunnelGetsItsTokenInTheEnvironmentOnly) {
  Scenario("registered");
  auto manager = Manager();
  ASSERT_TRUE(manager->StartTunnel(8080, true, "school.dz", 3, "  tok-123  "));
  const TTunnelInfo info = manager->GetTunnelInfo();
  EXPECT_EQ(info.StatusStr, "connected");
  EXPECT_EQ(info.PublicUrl, "https://school.dz");
  EXPECT_EQ(info.ModeStr, "custom");
  EXPECT_EQ(info.CustomDomain, "school.dz");
  // The status gives the token back as it was passed in, spaces included, while the client
  // receives it trimmed.
  EXPECT_EQ(info.CustomToken, "  tok-123  ");

  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  // Neither the token nor the local port is on the command line of a custom tunnel.
  EXPECT_EQ(starts[0].Args, (std::vector<std::string>{"tunnel", "--no-autoupdate", "run"}));
  EXPECT_EQ(starts[0].Token, "tok-123");
  EXPECT_EQ(starts[0].StdinBytes, "0");
  EXPECT_EQ(starts[0].OpenFds, "");
}

TEST_F(TunnelManagerTest, CustomDomainIsReportedWithAScheme) {
  Scenario("registered");
  const std::pair<const char*, const char*> cases[] = {
      {"school.dz", "https://school.dz"}, {"  school.dz  ", "https://school.dz"},
      {"HTTP://x.dz", "HTTP://x.dz"},     {"https://x.dz", "https://x.dz"},
      {"HtTpS://x.dz", "HtTpS://x.dz"},   {"", ""},
  };
  for (const auto& [given, reported] : cases) {
    // A new manager for each case, because a running tunnel of the same mode would be kept, along
    // with the settings of its first start.
    auto manager = Manager();
    EXPECT_TRUE(manager->StartTunnel(8080, true, given, 3, "tok")) << given;
    EXPECT_EQ(manager->GetTunnelInfo().PublicUrl, reported) << given;
  }
}

TEST_F(TunnelManagerTest, CustomTunnelWithoutTokenIsRefusedBeforeStarting) {
  auto manager = Manager();
  // A token of blanks counts as none. The record stays empty, which shows that the refusal comes
  // before a process is launched.
  EXPECT_FALSE(manager->StartTunnel(8080, true, "school.dz", 3, " \t "));
  const TTunnelInfo info = manager->GetTunnelInfo();
  EXPECT_EQ(info.Status, TTunnelStatus::Error);
  EXPECT_EQ(info.StatusStr, "error");
  EXPECT_EQ(info.LastError, kTokenRequired);
  EXPECT_TRUE(Starts().empty());
}

TEST_F(TunnelManagerTest, SameModeKeepsTheRunningTunnelAndTheOtherModeReplacesIt) {
  auto manager = Manager();
  ASSERT_TRUE(manager->StartTunnel(8080, false, "", 3, ""));
  // Succeeds without a new client: the record still has one entry, and the port stays 8080
  // although 9090 was asked for.
  EXPECT_TRUE(manager->StartTunnel(9090, false, "", 3, ""));
  auto starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(IsAlive(starts[0].Pid));
  EXPECT_EQ(manager->GetTunnelInfo().Port, 8080u);

  // Affects the next client only; the one already running keeps the environment it was started
  // with.
  Scenario("registered");
  ASSERT_TRUE(manager->StartTunnel(9090, true, "school.dz", 3, "tok"));
  starts = Starts();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NE(starts[1].Pid, starts[0].Pid);
  // The old client is gone by the time the second start returns, so the two do not stay side by
  // side.
  EXPECT_FALSE(IsAlive(starts[0].Pid));
  EXPECT_TRUE(IsAlive(starts[1].Pid));
  EXPECT_EQ(manager->GetTunnelInfo().PublicUrl, "https://school.dz");
}

TEST_F(TunnelManagerTest, AClientKilledFromOutsideIsReportedDisconnected) {
  // Declared before the manager, which tells of its last stop as it ends.
  std::mutex lock;
  std::vector<std::pair<TTunnelStatus, std::string>> told;
  auto manager = Manager();
  // The callback may run on a thread of the manager's, so it and the test both take the lock
  // before touching the list.
  manager->SetListener([&](const TTunnelInfo& info) {
    std::lock_guard guard(lock);
    told.emplace_back(info.Status, info.PublicUrl);
  });
  ASSERT_TRUE(manager->StartTunnel(8080, false, "", 3, ""));
  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 1u);

  // A killed process cannot catch this signal, so the manager has to notice the end by itself,
  // without any last output.
  ASSERT_EQ(std::system(("kill -9 " + std::to_string(starts[0].Pid)).c_str()), 0);
  const TTunnelInfo info = InfoOnceNot(*manager, TTunnelStatus::Connected);
  EXPECT_EQ(info.Status, TTunnelStatus::Error);
  // The text is finer than the enum: a lost client, a timeout and a failed start share the status
  // Error but have different strings.
  EXPECT_EQ(info.StatusStr, "disconnected");
  EXPECT_EQ(info.LastError, kDisconnected);
  EXPECT_EQ(info.PublicUrl, "");
  EXPECT_FALSE(IsAlive(starts[0].Pid));
  // Declared after the manager, so it is released first when the test ends. The manager's last
  // notification then finds the lock free; held any longer, it would block the listener.
  std::lock_guard guard(lock);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), std::make_pair(TTunnelStatus::Error, std::string()));
}

TEST_F(TunnelManagerTest, AMissingClientIsReportedWithThePathLookedAt) {
  const fs::path missing = FDir / "bin" / "cloudflared";
  // The lambda refers to the local path, which is declared earlier and so outlives the manager.
  TTunnelManager manager(FClock, [&] { return missing; });
  EXPECT_FALSE(manager.IsCloudflaredAvailable());
  EXPECT_FALSE(manager.GetTunnelInfo().Available);
  EXPECT_FALSE(manager.StartTunnel(8080, false, "", 3, ""));
  const TTunnelInfo info = manager.GetTunnelInfo();
  EXPECT_FALSE(info.Available);
  EXPECT_EQ(info.StatusStr, "error");
  EXPECT_EQ(info.LastError, "Fichier cloudflared introuvable dans: " + missing.string());
}

TEST_F(TunnelManagerTest, OutcomesOfTheWait) {
  // One row describes a start and the state it has to leave behind.
  struct TCase {
    const char* Scenario;
    bool Custom;
    int WaitSeconds;  // 1 where the wait has to run out; clients that end need none of it
    bool Result;
    TTunnelStatus Status;
    const char* StatusStr;
    std::string LastError;
    const char* PublicUrl;
  };
  const std::string line1 = std::string(script::kExitLine1Decoded);
  // Code points of the first line; the rest of the 250 characters comes from the second.
  size_t line1Length = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so each character counts once. For
  // "é", the bytes C3 A9, C3 is counted and A9 is not, which gives 1.
  for (const char c : line1)
    line1Length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  // The extra 1 is the newline. With a first line of 40 characters, 209 are taken from the second:
  // 40 + 1 + 209 = 250. substr counts bytes, so the piece taken has to be plain ASCII for the sum
  // to hold.
  const std::string exitMessage =
      line1 + "\n" + std::string(script::kExitLine2.substr(0, 250 - line1Length - 1));
  // Makes sure that the expected message really contains an undecodable byte's replacement, or the
  // exit case would not cover decoding.
  ASSERT_NE(line1.find(kReplacement), std::string::npos);

  // The same silence has two outcomes: a quick tunnel is useless without its address and times
  // out, while a custom one has its address from the domain. That address remains even after a
  // refused token.
  const TCase cases[] = {
      // Quick client that never prints its address.
      {"silent", false, 1, false, TTunnelStatus::Error, "timeout", kTimedOut, ""},
      // A named tunnel whose client still runs counts as connected.
      {"silent", true, 1, true, TTunnelStatus::Connected, "connected", "", "https://school.dz"},
      {"exit-after-output", false, 10, false, TTunnelStatus::Error, "error", exitMessage, ""},
      {"invalid-token", true, 10, false, TTunnelStatus::Error, "error", kTokenRefused,
       "https://school.dz"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Scenario) + (c.Custom ? " custom" : " quick"));
    Scenario(c.Scenario);
    // Ends with each round, and its client with it, so a case does not find the tunnel of the one
    // before.
    auto manager = Manager();
    EXPECT_EQ(manager->StartTunnel(8080, c.Custom, "school.dz", c.WaitSeconds, "tok"), c.Result);
    const TTunnelInfo info = manager->GetTunnelInfo();
    EXPECT_EQ(info.Status, c.Status);
    EXPECT_EQ(info.StatusStr, c.StatusStr);
    EXPECT_EQ(info.LastError, c.LastError);
    EXPECT_EQ(info.PublicUrl, c.PublicUrl);
  }
}

TEST_F(TunnelManagerTest, StatusReadsAnswerDuringAStartAndAStopEndsIt) {
  Scenario("silent");
  auto manager = Manager();
  // The future is declared after the manager and its destructor waits for the call, so the manager
  // outlives the thread that uses it, even when an assertion leaves the test early.
  auto start = std::async(std::launch::async,
                          [&] { return manager->StartTunnel(8080, false, "", 300, ""); });
  const TTunnelInfo during = InfoOnce(*manager, TTunnelStatus::Starting);
  // Read while the start still waits for the tunnel.
  EXPECT_EQ(during.StatusStr, "starting");
  // A wait of zero seconds only asks whether the call has returned; "timeout" means that it has
  // not.
  EXPECT_EQ(start.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // The pid is needed for the last check, so the client must have written its record before it is
  // stopped.
  const auto starts = StartsOnceRecorded(1);
  ASSERT_EQ(starts.size(), 1u);

  manager->StopTunnel();
  // A hang guard, not a speed check: the start would otherwise wait its 300 s.
  ASSERT_EQ(start.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // A start ended by a stop returns false, and the state left is Stopped, not Error.
  EXPECT_FALSE(start.get());
  const TTunnelInfo after = manager->GetTunnelInfo();
  EXPECT_EQ(after.Status, TTunnelStatus::Stopped);
  EXPECT_EQ(after.StatusStr, "stopped");
  EXPECT_FALSE(IsAlive(starts[0].Pid));
}

TEST_F(TunnelManagerTest, ALaterStartReplacesOneStillWaiting) {
  // The address comes late, so that the first start is still waiting when the second comes.
  FDelay.Set("1000");
  auto manager = Manager();
  auto first =
      std::async(std::launch::async, [&] { return manager->StartTunnel(8080, false, "", 60, ""); });
  // The first start must be seen under way before the second is launched, or the threads could run
  // in either order. Waiting for its record as well makes sure that both clients are counted
  // below.
  ASSERT_EQ(InfoOnce(*manager, TTunnelStatus::Starting).StatusStr, "starting");
  ASSERT_EQ(StartsOnceRecorded(1).size(), 1u);
  auto second =
      std::async(std::launch::async, [&] { return manager->StartTunnel(8081, false, "", 60, ""); });

  ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // The replaced start reports failure to its own caller, even though a tunnel is up in the end.
  EXPECT_FALSE(first.get());
  EXPECT_TRUE(second.get());
  const TTunnelInfo info = manager->GetTunnelInfo();
  EXPECT_EQ(info.StatusStr, "connected");
  EXPECT_EQ(info.Port, 8081u);
  EXPECT_EQ(info.PublicUrl, script::kQuickUrl);
  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 2u);
  // For two booleans, "not equal" means that exactly one client is alive.
  EXPECT_NE(IsAlive(starts[0].Pid), IsAlive(starts[1].Pid));
}

TEST_F(TunnelManagerTest, StartsRacingEndInOneConsistentTunnel) {
  FDelay.Set("100");
  auto manager = Manager();
  std::vector<std::future<bool>> starts;
  // The order of the three is left open on purpose. Each thread takes its own copy of the port,
  // since the loop variable is gone by the time the thread may read it.
  for (std::uint32_t port : {8080u, 8081u, 8082u})
    starts.push_back(std::async(std::launch::async, [&manager, port] {
      return manager->StartTunnel(port, false, "", 30, "");
    }));
  int connected = 0;
  for (auto& start : starts)
    connected += start.get();
  // No exact number can be expected: a start that arrives after another has connected keeps that
  // tunnel and also returns true.
  EXPECT_GE(connected, 1);
  const TTunnelInfo info = manager->GetTunnelInfo();
  EXPECT_EQ(info.StatusStr, "connected");
  EXPECT_EQ(info.PublicUrl, script::kQuickUrl);
  int alive = 0;
  // Replaced clients may have entries too, so the live ones are counted; all starts have returned
  // by now, and just one client may be left.
  for (const TRecordedStart& start : Starts())
    alive += IsAlive(start.Pid);
  EXPECT_EQ(alive, 1);
}

TEST_F(TunnelManagerTest, TheListenerIsToldOfTheConnectionAndTheStop) {
  // Declared before the manager, which tells of its last stop as it ends.
  std::mutex lock;
  std::vector<std::pair<TTunnelStatus, std::string>> told;
  auto manager = Manager();
  manager->SetListener([&](const TTunnelInfo& info) {
    std::lock_guard guard(lock);
    told.emplace_back(info.Status, info.PublicUrl);
  });
  ASSERT_TRUE(manager->StartTunnel(8080, false, "", 3, ""));
  {
    // The inner block gives the lock back before the stop, which calls the listener; holding it
    // across that call could block both sides.
    std::lock_guard guard(lock);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(),
              std::make_pair(TTunnelStatus::Connected, std::string(script::kQuickUrl)));
  }
  manager->StopTunnel();
  std::lock_guard guard(lock);
  EXPECT_EQ(told.back(), std::make_pair(TTunnelStatus::Stopped, std::string()));
  // Only changes are told.
  for (size_t i = 1; i < told.size(); ++i)
    EXPECT_NE(told[i], told[i - 1]);
}

TEST(ExtractQuickTunnelUrl, FindsTheFirstAcceptableAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"|  https://calm-river-1234.trycloudflare.com  |",
       "https://calm-river-1234.trycloudflare.com"},
      {"https://first.trycloudflare.com and more", "https://first.trycloudflare.com"},
      {"INF https://a.trycloudflare.com", "https://a.trycloudflare.com"},  // 27 characters
      {"INF https://.trycloudflare.com", ""},                              // 26: no name
      {"http://calm.trycloudflare.com", ""},
      {"see https://calm.trycloudflare.com/path", "https://calm.trycloudflare.com"},
      {"(https://a1.trycloudflare.com)", "https://a1.trycloudflare.com"},
      {"<https://a2.trycloudflare.com>", "https://a2.trycloudflare.com"},
      {"[https://a3.trycloudflare.com]", "https://a3.trycloudflare.com"},
      {"\"https://a4.trycloudflare.com\"", "https://a4.trycloudflare.com"},
      {"'https://a5.trycloudflare.com'", "https://a5.trycloudflare.com"},
      {"x,https://a6.trycloudflare.com;", "https://a6.trycloudflare.com"},
      {"\thttps://a7.trycloudflare.com\r\n", "https://a7.trycloudflare.com"},
      {"url=https://a8.trycloudflare.com", ""},
      {"on trycloudflare.com... http://bad.trycloudflare.com then https://good.trycloudflare.com "
       "and https://later.trycloudflare.com",
       "https://good.trycloudflare.com"},
      {"|  HTTPS://Calm-River.TRYCLOUDFLARE.COM  |", "HTTPS://Calm-River.TRYCLOUDFLARE.COM"},
      {"Requesting new quick Tunnel on trycloudflare.com...", ""},
      {"", ""},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(ExtractQuickTunnelUrl(text), expected) << text;
}

TEST(TunnelOutputRecognisers, NamedTunnelConnectionAndRefusedToken) {
  EXPECT_TRUE(ShowsTunnelConnection("INF Registered tunnel connection connIndex=0"));
  EXPECT_TRUE(ShowsTunnelConnection("INF connIndex=2 event=0"));
  EXPECT_TRUE(ShowsTunnelConnection("INF Connection 3f2a registered"));
  EXPECT_TRUE(ShowsTunnelConnection("INF Updated to new configuration config=..."));
  // Close to the accepted connection line above, but without an id and with a small first letter;
  // it must not count as a connection.
  EXPECT_FALSE(ShowsTunnelConnection("INF connection registered"));
  EXPECT_TRUE(ShowsRefusedToken(script::kInvalidTokenOutput));
  // An error about a certificate or about serving is not a refused token, so neither may lead to
  // the token message.
  EXPECT_FALSE(ShowsRefusedToken("INF Cannot determine default origin certificate path"));
  EXPECT_FALSE(ShowsRefusedToken("ERR failed to serve"));
}

TEST(TunnelOutput, DecodesUtf8AcrossReads) {
  // Unfinished bytes at the end of a read are held back and do not show in Text(). If the next
  // read completes them they become one character; on Finish each held byte turns into a
  // replacement, so E2 82 gives two. A byte that cannot follow a lead, such as "(", is kept.
  struct TCase {
    std::vector<std::string> Reads;
    bool Finish;
    std::string Expected;
  } cases[] = {
      {{"ok \xFF end"}, false, std::string("ok ") + kReplacement + " end"},
      {{"\xD8", "\xA8 \xD8\xA8"}, false, "ب ب"},  // a character split between reads
      {{"a\xE2\x82", "\xAC"}, false, "a€"},
      {{"a\xE2\x82"}, false, "a"},  // waits for the rest
      {{"a\xE2\x82"}, true, std::string("a") + kReplacement + kReplacement},
      {{"\xC3\x28"}, false, std::string(kReplacement) + "("},  // a lead without its follower
  };
  for (const TCase& c : cases) {
    TTunnelOutput output;
    for (const std::string& read : c.Reads)
      output.Append(read);
    if (c.Finish)
      output.Finish();
    EXPECT_EQ(output.Text(), c.Expected);
  }
}

TEST(TunnelOutput, KeepsTheLast4096CharactersPast8192OnCharacterBoundaries) {
  // Two-byte characters read in pieces of an odd size, so that cuts fall inside characters.
  std::string arabic;
  // The two letters alternate, so a cut that is off by one character gives a different text and
  // not just the same one shifted.
  for (int i = 0; i < 8193; ++i)
    arabic += i % 2 == 0 ? "ب" : "ت";
  TTunnelOutput output;
  // The text has 8193 * 2 = 16386 bytes. Eight reads of 2047 bring 16376 bytes, or 8188
  // characters, still under the limit; the ninth brings the last 10 bytes and crosses it.
  for (size_t pos = 0; pos < arabic.size(); pos += 2047)
    output.Append(std::string_view(arabic).substr(pos, 2047));
  // 8193 characters is one past the limit: the last 4096 remain, whole.
  EXPECT_EQ(output.Text(), arabic.substr(arabic.size() - 4096 * 2));

  TTunnelOutput exact;
  // Dropping two bytes removes exactly one whole letter, which leaves the largest text that is
  // kept in full.
  exact.Append(arabic.substr(2));  // 8192 characters: nothing is cut
  EXPECT_EQ(exact.Text().size(), 8192u * 2);
}

}  // namespace
}  // namespace varenda::tunnel
