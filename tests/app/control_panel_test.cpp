/*
 * Drives TControlPanel against in-memory fakes of the server, the desktop, the window, the user
 * prompts and the update check. The fakes share one log, so an expected list of lines checks both
 * what the panel did and in which order. State that the panel reads is set through the fakes'
 * public fields before a call, and what it displays is kept in fields to look at afterwards.
 * Settings go through a real config file in a temporary folder. Time is passed in as an argument,
 * so the timer tests do not wait. The address and tray texts are tested as free functions, without
 * a panel.
 */
#include "app/control_panel.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/server_config.h"
#include "support/temp_dir.h"

namespace varenda::app {
namespace {

using namespace std::chrono_literals;
using platform::TLink;
using platform::TNetworkAdapter;
using platform::TOption;

// Everything the panel asks of the world, written down in order as one line each.
using TLog = std::vector<std::string>;

// Matches the whole line, so "SwitchPort 8088" is not found by searching for "SwitchPort".
// Position and number of occurrences play no part; tests that care about order compare the log
// itself.
bool Logged(const TLog& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// Used where an action must happen once and not again, which Logged cannot tell apart.
int CountOf(const TLog& log, const std::string& line) {
  return static_cast<int>(std::count(log.begin(), log.end(), line));
}

// Opens no socket: starting, stopping and changing the port append a line and update the public
// fields at once, so a later IsRunning or CurrentPort in the same action sees the new state. A
// start cannot fail here. It begins as a server running on port 8080.
class TFakeServer final : public TServerControl {
 public:
  // Loads from the given path straight away. The fixture writes its own settings only after this
  // constructor has run, through the same config object.
  TFakeServer(TLog& log, const std::filesystem::path& configPath) : FLog(log), FConfig(configPath) {
    FConfig.Load();
  }
  bool IsRunning() const override { return Running; }
  int CurrentPort() const override { return Port; }
  bool StartServer() override {
    FLog.push_back("StartServer");
    Running = true;
    return true;
  }
  void StopServer() override {
    FLog.push_back("StopServer");
    Running = false;
  }
  void SwitchPort(int port) override {
    FLog.push_back("SwitchPort " + std::to_string(port));
    Port = port;
  }
  // Has the same effect on Port as SwitchPort but logs other words, which is how PortChoices tells
  // the route for a running service from the route for the panel's own server.
  void SetPortForService(int port) override {
    FLog.push_back("SetPortForService " + std::to_string(port));
    Port = port;
  }
  void StartAutoTunnel() override { FLog.push_back("StartAutoTunnel"); }
  // Hands out the one config object by reference, so a change made by the panel and one made by
  // the fixture's Settings land in the same place.
  config::TServerConfig& Config() override { return FConfig; }

  // Public so that a test can put the server in a state without leaving a StartServer or
  // StopServer line in the log.
  bool Running = true;
  int Port = 8080;

 private:
  // A reference, so the log has to outlive the fake; the fixture declares Log before it for that
  // reason.
  TLog& FLog;
  config::TServerConfig FConfig;
};

// StartService and StopService are logged but leave Running as it was. The service state a test
// sets therefore holds for the whole action and has to be changed by the test itself.
class TFakeSystem final : public TDesktopSystem {
 public:
  explicit TFakeSystem(TLog& log) : FLog(log) {}
  bool ServiceInstalled() override { return Installed; }
  bool ServiceRunning() override { return Running; }
  bool StartService() override { return Record("StartService"); }
  bool StopService() override { return Record("StopService"); }
  // Returns at once and logs the milliseconds, so a wait of 800 ms shows up as "Pause 800" and
  // costs the test no time.
  void Pause(std::chrono::milliseconds duration) override {
    Record("Pause " + std::to_string(duration.count()));
  }
  bool StartupEntrySet() override { return EntrySet; }
  bool SetStartupEntry(std::string& error) override {
    return ChangeEntry("SetStartupEntry", error);
  }
  bool RemoveStartupEntry(std::string& error) override {
    return ChangeEntry("RemoveStartupEntry", error);
  }
  void OpenUrl(const std::string& url) override { Record("OpenUrl " + url); }
  void CopyText(const std::string& text) override { Record("CopyText " + text); }
  // Runs nothing. Program and arguments are joined with a space into one line, and the outcome is
  // whatever the test put in Elevated.
  platform::TElevatedStart StartElevatedHidden(const std::string& program,
                                               const std::string& arguments) override {
    Record("Elevated " + program + " " + arguments);
    return Elevated;
  }
  std::string ComputerName() override { return "OFFICE-PC"; }
  std::optional<std::vector<TNetworkAdapter>> NetworkAdapters() override {
    return std::vector<TNetworkAdapter>{
        {"Realtek PCIe GbE", 6, {"192.168.1.20"}, "192.168.1.1", true}};
  }
  std::string HostNameAddress() override { return ""; }
  // Logs before it throws, so a rejected folder still shows that it was tried. The disk is not
  // looked at: the name "bad" is refused and other names pass, so "other" and "third" need not
  // exist.
  void TestDatabaseFolder(const std::string& folder) override {
    Record("TestDatabaseFolder " + folder);
    if (folder == "bad")
      throw std::runtime_error("Database file not found in: bad");
  }

  bool Installed = false;
  bool Running = false;
  bool EntrySet = false;
  std::string EntryError;  // non-empty: changing the entry fails with it
  platform::TElevatedStart Elevated = platform::TElevatedStart::Started;

 private:
  // The fixed true lets StartService and StopService log and report success in a single
  // expression.
  bool Record(const std::string& line) {
    FLog.push_back(line);
    return true;
  }
  // Assigns the error even on success, which clears any text the caller's string held. EntrySet
  // stays untouched, so a successful change does not show up in StartupEntrySet.
  bool ChangeEntry(const std::string& line, std::string& error) {
    Record(line);
    error = EntryError;
    return EntryError.empty();
  }
  TLog& FLog;
};

// The Show calls that carry data overwrite a field, so the last value wins, and they are not
// logged. Without that split each refresh of the window would break the tests that compare the
// complete log. ShowNormal, Hide and Quit are actions and do get a line.
class TFakeView final : public platform::TControlView {
 public:
  explicit TFakeView(TLog& log) : FLog(log) {}
  void ShowInfo(const platform::TInfoPanel& info) override { Info = info; }
  void ShowTrayMenuState(const platform::TTrayMenuState& state) override { Tray = state; }
  void ShowDatabaseFolder(const std::string& folder) override { Folder = folder; }
  void ShowOptions(const std::vector<platform::TOptionState>& options) override {
    Options = options;
  }
  void ShowNormal() override { FLog.push_back("ShowNormal"); }
  void Hide() override { FLog.push_back("Hide"); }
  void Quit() override { FLog.push_back("Quit"); }

  platform::TInfoPanel Info;
  platform::TTrayMenuState Tray;
  std::string Folder;
  std::vector<platform::TOptionState> Options;

 private:
  TLog& FLog;
};

class TFakeUi final : public platform::TUiPort {
 public:
  explicit TFakeUi(TLog& log) : FLog(log) {}
  // Only the Error kind gets its own prefix; other kinds are all logged as "Balloon".
  void ShowBalloon(const std::string& title, const std::string& text,
                   platform::TBalloonKind kind) override {
    FLog.push_back(std::string(kind == platform::TBalloonKind::Error ? "Error " : "Balloon ") +
                   title + ": " + text);
  }
  // Kept out of the log, since a tick sets the hint again and would add lines to tests that do not
  // care about it.
  void SetTrayHint(const std::string& hint) override { Hint = hint; }
  // The question is logged before the answer is given, so a declined question still leaves its
  // line. The last argument is ignored and cannot be checked through the log.
  bool AskYesNo(const std::string& title, const std::string& text, bool) override {
    FLog.push_back("Ask " + title + ": " + text);
    return Answer;
  }
  void ShowMessage(const std::string& title, const std::string& text) override {
    FLog.push_back("Message " + title + ": " + text);
  }
  // Returns an empty optional until a test sets Folder. The call is not logged, so the folder
  // tests start their expected lines with TestDatabaseFolder.
  std::optional<std::string> ChooseFolder(const std::string&) override { return Folder; }

  bool Answer = true;
  std::optional<std::string> Folder;
  std::string Hint;

 private:
  TLog& FLog;
};

// A check is logged and nothing more: neither Checking nor Last changes by itself. Tests set both
// by hand to act out a check that is under way or one that was made earlier.
class TFakeUpdates final : public TUpdateCheck {
 public:
  explicit TFakeUpdates(TLog& log) : FLog(log) {}
  void CheckForUpdates(bool manual) override {
    FLog.push_back(manual ? "ManualCheck" : "AutoCheck");
  }
  bool IsChecking() const override { return Checking; }
  std::optional<TSteadyTime> LastAttempt() const override { return Last; }

  bool Checking = false;
  // Without a value no check has been attempted yet, the case in which the delay after startup
  // applies.
  std::optional<TSteadyTime> Last;

 private:
  TLog& FLog;
};

class ControlPanelTest : public ::testing::Test {
 protected:
  // Switches off the browser and the update check so that a tick leaves no line unless a test
  // turns one of them on. The body runs after all members are built, so the panel already exists
  // when these settings arrive.
  ControlPanelTest() {
    Settings([](config::TServerSettings& s) {
      s.DbDir = "db";
      s.OpenBrowser = false;
      s.EnableAutoUpdate = false;
    });
  }

  // Applies the change and writes the file. The assertion sits in a helper returning void because
  // GoogleTest's ASSERT macros cannot be used in a constructor. On failure it leaves this helper
  // only; the calling test is marked as failed but goes on.
  void Settings(const std::function<void(config::TServerSettings&)>& change) {
    std::string error;
    ASSERT_TRUE(Server.Config().UpdateAndSave(change, error)) << error;
  }

  // Reads the file through a second config object, so the result shows what reached the disk and
  // not what the panel's config holds in memory.
  config::TServerSettings SavedSettings() const {
    config::TServerConfig saved(Dir / "config.json");
    saved.Load();
    return saved.Settings();
  }

  // The order of these members matters. Dir and Log are built first because the fakes take them,
  // and Panel comes last because it takes the fakes. Destruction runs in reverse, so the panel
  // goes before anything it refers to.
  test::TTempDir Dir;
  TLog Log;
  TFakeServer Server{Log, Dir / "config.json"};
  TFakeSystem System{Log};
  TFakeView View{Log};
  TFakeUi Ui{Log};
  TFakeUpdates Updates{Log};
  // A fixed moment instead of the real clock. Tests call OnTick with Startup plus an offset, which
  // makes the limits of 5 s, 10 s and 45 min exact.
  const TSteadyTime Startup = TSteadyTime{} + 1h;
  TControlPanel Panel{{Server, System, View, Ui, &Updates}, Startup};
};

// ---- texts and addresses ----

TEST(ControlPanelAddresses, CarryThePortUnlessItIs80) {
  struct TCase {
    const char* Computer;
    int Port;
    const char* Name;
    const char* Numeric;
    const char* Local;
  };
  // Port 80 is the default of http and is left out of all three links. "OFFICE-PC" turns into
  // "office-pc.local", and an empty computer name falls back to "localhost.local" so that the link
  // still has a host.
  const TCase cases[] = {
      {"OFFICE-PC", 8080, "http://office-pc.local:8080", "http://192.168.1.20:8080",
       "http://localhost:8080"},
      {"OFFICE-PC", 80, "http://office-pc.local", "http://192.168.1.20", "http://localhost"},
      {"", 8088, "http://localhost.local:8088", "http://192.168.1.20:8088",
       "http://localhost:8088"},
  };
  for (const TCase& c : cases) {
    const platform::TInfoPanel info = InfoPanel(c.Computer, "192.168.1.20", c.Port);
    EXPECT_EQ(info.NameAddress, c.Name);
    EXPECT_EQ(info.NumericAddress, c.Numeric);
    EXPECT_EQ(LocalAddress(c.Port), c.Local);
    // The displayed line keeps the name exactly as given, upper case or empty; lower case and the
    // fallback apply to the link alone.
    EXPECT_EQ(info.ComputerLine, std::string("اسم الجهاز : ") + c.Computer);
    EXPECT_EQ(info.PortLine, "رقم المنفذ : " + std::to_string(c.Port));
    EXPECT_EQ(info.NumericHint, std::string("انقر لفتح الرابط في المتصفح: ") + c.Numeric +
                                    "\r\n(أو بالزر الأيمن للنسخ)");
  }
}

// Each row gives the adapters in the order they are found and the address that has to win. The
// first two rows swap the same pair, which shows that a better adapter wins from either position;
// order decides only on a tie.
TEST(ControlPanelAddresses, FindLanAddressPrefersTheSchoolNetwork) {
  const TNetworkAdapter hostOnly{
      "VirtualBox Host-Only Ethernet Adapter", 6, {"192.168.56.1"}, "", false};
  const TNetworkAdapter wifi{
      "Intel(R) Wi-Fi 6 AX201 160MHz", 71, {"192.168.1.20"}, "192.168.1.1", false};
  const TNetworkAdapter wired{
      "Realtek PCIe GbE Family Controller", 6, {"10.0.0.7"}, "10.0.0.1", false};
  const TNetworkAdapter wiredBest{"Intel(R) Ethernet I219-V", 6, {"10.1.0.9"}, "10.1.0.1", true};
  const TNetworkAdapter unusable{
      "Intel(R) Ethernet", 6, {"", "0.0.0.0", "127.0.0.1", "169.254.3.4"}, "", true};
  const TNetworkAdapter publicWired{"Realtek USB GbE", 6, {"41.200.3.4"}, "", false};
  const TNetworkAdapter privateOther{"PPP adapter", 23, {"172.16.0.5"}, "", false};
  const TNetworkAdapter wslSwitch{
      "Hyper-V Virtual Ethernet Adapter", 6, {"172.20.0.1"}, "172.20.0.254", false};
  const TNetworkAdapter wifiNoGateway{
      "Intel(R) Wi-Fi 6 AX201", 71, {"192.168.1.21"}, "0.0.0.0", false};
  struct TCase {
    std::vector<TNetworkAdapter> Adapters;
    std::string Host;
    std::string Expected;
  };
  const TCase cases[] = {
      {{hostOnly, wifi}, "", "192.168.1.20"},
      {{wifi, hostOnly}, "", "192.168.1.20"},
      {{wired, wiredBest}, "", "10.1.0.9"},
      {{wired, wifi}, "", "10.0.0.7"},  // equal scores: the first found stays
      {{publicWired, privateOther}, "", "41.200.3.4"},
      {{wslSwitch, wifiNoGateway}, "", "192.168.1.21"},
      {{hostOnly}, "", "192.168.56.1"},  // a poor address is better than none
      {{unusable}, "192.168.1.5", "192.168.1.5"},
      {{}, "127.0.1.1", "127.0.0.1"},
      {{}, "", "127.0.0.1"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FindLanAddress(c.Adapters, [&] { return c.Host; }), c.Expected) << c.Expected;
  }
}

TEST(ControlPanelAddresses, TheHostNameIsResolvedOnlyWhenNoAdapterQualifies) {
  // Counts calls of the lookup. The address returned by FindLanAddress is dropped, because here it
  // matters only that a usable adapter spares the lookup.
  int asked = 0;
  const TNetworkAdapter wifi{"Wi-Fi", 71, {"192.168.1.20"}, "192.168.1.1", false};
  FindLanAddress({wifi}, [&] {
    ++asked;
    return std::string("10.0.0.1");
  });
  EXPECT_EQ(asked, 0);
}

// With the service running, the server flag makes no difference: the status names the service and
// both menu items are disabled. Without it, exactly one of start and stop is enabled, depending on
// the server. The tray hint gets its stopped mark only when neither runs.
TEST(ControlPanelAddresses, TrayStatusFollowsTheServiceThenTheServer) {
  struct TCase {
    bool Service, Server;
    std::string Status;
    bool Start, Stop;
    std::string Hint;
  };
  const TCase cases[] = {
      {true, false, "يعمل على المنفذ 8080 - v1.1.4.0 (خدمة)", false, false,
       "Varenda WebServer v1.1.4.0"},
      {true, true, "يعمل على المنفذ 8080 - v1.1.4.0 (خدمة)", false, false,
       "Varenda WebServer v1.1.4.0"},
      {false, true, "يعمل على المنفذ 8080 - v1.1.4.0", false, true, "Varenda WebServer v1.1.4.0"},
      {false, false, "السيرفر متوقف - v1.1.4.0", true, false, "Varenda WebServer v1.1.4.0 [متوقف]"},
  };
  for (const TCase& c : cases) {
    const platform::TTrayMenuState state = TrayMenuState(c.Service, c.Server, 8080);
    EXPECT_EQ(state.Status, c.Status);
    EXPECT_EQ(state.StartEnabled, c.Start) << c.Status;
    EXPECT_EQ(state.StopEnabled, c.Stop) << c.Status;
    EXPECT_EQ(TrayHint(c.Service, c.Server), c.Hint);
  }
}

// ---- actions ----

TEST_F(ControlPanelTest, StartShowsTheWindowUnlessRunMinimized) {
  // The same panel is started twice, so the log is cleared each round; otherwise ShowNormal from
  // the first round would still be found in the minimized one.
  for (const bool minimized : {false, true}) {
    Log.clear();
    Settings([&](config::TServerSettings& s) { s.RunMinimized = minimized; });
    Panel.Start();
    EXPECT_EQ(Logged(Log, "ShowNormal"), !minimized);
    EXPECT_EQ(View.Folder, "db");
    EXPECT_EQ(View.Info.NumericAddress, "http://192.168.1.20:8080");
    EXPECT_EQ(View.Tray.Status, "يعمل على المنفذ 8080 - v1.1.4.0");
    // Stops the test before index 4 is used on a list that is too short. The position is part of
    // the check: RunMinimized has to be the fifth option.
    ASSERT_EQ(View.Options.size(), 7u);
    EXPECT_EQ(View.Options[4].Option, TOption::RunMinimized);
    EXPECT_EQ(View.Options[4].Checked, minimized);
  }
}

TEST_F(ControlPanelTest, StartUsesTheServiceOnlyWhenItIsInstalledAndStopped) {
  struct TCase {
    bool Installed, Running;
    const char* Expected;
  };
  // An installed service that already runs leads to StartServer, not StartService. Comparing the
  // complete log also shows that a start adds no balloon or other call.
  const TCase cases[] = {
      {false, false, "StartServer"}, {true, true, "StartServer"}, {true, false, "StartService"}};
  for (const TCase& c : cases) {
    Log.clear();
    System.Installed = c.Installed;
    System.Running = c.Running;
    Server.Running = false;
    Panel.OnStart();
    EXPECT_EQ(Log, TLog{c.Expected});
  }
}

// The closing balloon has the same text in both rounds and must be the last line. The order of
// StopServer and StopService is left open, since each is only searched for.
TEST_F(ControlPanelTest, StopStopsTheServiceTooWhenItRuns) {
  for (const bool serviceRunning : {false, true}) {
    Log.clear();
    System.Running = serviceRunning;
    Panel.OnStop();
    EXPECT_TRUE(Logged(Log, "StopServer"));
    EXPECT_EQ(Logged(Log, "StopService"), serviceRunning);
    EXPECT_EQ(Log.back(), "Balloon إيقاف السيرفر: تم إيقاف السيرفر والخدمة بنجاح.");
  }
}

TEST_F(ControlPanelTest, ExitAsksWhenConfirmExitAndLeavesTheServiceRunning) {
  const std::string askStop = "Ask تأكيد: " + ExitQuestion(false);
  const std::string askService = "Ask تأكيد: " + ExitQuestion(true);
  struct TCase {
    bool Confirm, Service, Answer;
    TLog Expected;
  };
  // In the first row the answer is false but no question is asked, so the panel still stops the
  // server and quits. A declined question leaves everything running. With the service running,
  // another question is asked and StopServer is absent from the expected lines.
  const TCase cases[] = {
      {false, false, false, {"StopServer", "Quit"}},
      {true, false, true, {askStop, "StopServer", "Quit"}},
      {true, false, false, {askStop}},
      {true, true, true, {askService, "Quit"}},
  };
  for (const TCase& c : cases) {
    Log.clear();
    Settings([&](config::TServerSettings& s) { s.ConfirmExit = c.Confirm; });
    System.Running = c.Service;
    Ui.Answer = c.Answer;
    Panel.OnExit();
    EXPECT_EQ(Log, c.Expected);
  }
}

TEST_F(ControlPanelTest, ClosingHidesOrExits) {
  Settings([](config::TServerSettings& s) { s.MinimizeOnClose = true; });
  Panel.OnCloseWindow();
  EXPECT_EQ(Log, TLog{"Hide"});

  Log.clear();
  Settings([](config::TServerSettings& s) {
    s.MinimizeOnClose = false;
    s.ConfirmExit = true;
  });
  // Answering no keeps the log down to the question: closing took the path of an exit, and neither
  // Hide nor Quit follows.
  Ui.Answer = false;
  Panel.OnCloseWindow();
  EXPECT_EQ(Log, TLog{"Ask تأكيد: " + ExitQuestion(false)});
}

TEST_F(ControlPanelTest, TheDashboardOpensFromTheTrayOnlyWhileSomethingServes) {
  Server.Running = false;
  Panel.OnTrayClick();
  Panel.OnBalloonClick();
  EXPECT_TRUE(Log.empty());
  System.Running = true;  // the service serves
  Panel.OnTrayClick();
  Panel.OnBalloonClick();
  // Two clicks leave one line, so only one of the two handlers opens the page in this state. The
  // server itself is still stopped; the running service is enough.
  EXPECT_EQ(Log, TLog{"OpenUrl http://localhost:8080"});
}

TEST_F(ControlPanelTest, ARightClickCopiesTheLink) {
  Panel.Start();
  // Drops the lines that Start wrote, so the comparison below covers the copy alone.
  Log.clear();
  Panel.OnLinkCopy(TLink::Name);
  EXPECT_EQ(Log, (TLog{"CopyText http://office-pc.local:8080",
                       "Balloon تم نسخ الرابط: http://office-pc.local:8080"}));
  Log.clear();
  Panel.OnLinkClick(TLink::Numeric);
  EXPECT_EQ(Log, TLog{"OpenUrl http://192.168.1.20:8080"});
}

TEST_F(ControlPanelTest, PortChoices) {
  struct TCase {
    int Port;
    bool Service;
    TLog Expected;
  };
  const std::string switched = "Balloon تغيير المنفذ: تم ضبط السيرفر على المنفذ 8088 بنجاح.";
  // 0 and 65536 lie just outside the valid range of 1 to 65535 and give a message without touching
  // the server. Choosing the current port 8080 is answered with a balloon. With the service
  // running, the new port is set before the service is stopped, and a pause of 800 ms separates
  // the stop from the start.
  const TCase cases[] = {
      {8080, false, {"Balloon رقم المنفذ: السيرفر يعمل حالياً بالفعل على المنفذ 8080."}},
      {0, false, {"Message خطأ: رقم المنفذ غير صالح. يجب أن يكون بين 1 و 65535."}},
      {65536, false, {"Message خطأ: رقم المنفذ غير صالح. يجب أن يكون بين 1 و 65535."}},
      {8088, false, {"SwitchPort 8088", switched}},
      {8088,
       true,
       {"SetPortForService 8088", "StopService", "Pause 800", "StartService", switched}},
  };
  for (const TCase& c : cases) {
    Log.clear();
    // The fake keeps the port of the row before. Without this reset the last row would find 8088
    // already in use and get the "already running" answer instead of a switch.
    Server.Port = 8080;
    System.Running = c.Service;
    Panel.OnPortChosen(c.Port);
    EXPECT_EQ(Log, c.Expected) << c.Port;
  }
  // Left by the last row: the window's port line has to follow the switch.
  EXPECT_EQ(View.Info.PortLine, "رقم المنفذ : 8088");
}

// The exception's text reaches the user twice, in an error balloon and in a message. Nothing after
// the test of the folder may happen, so both the saved setting and the displayed folder stay at
// "db".
TEST_F(ControlPanelTest, AFolderWithoutASchoolDatabaseChangesNothing) {
  Panel.Start();
  Log.clear();
  Ui.Folder = "bad";
  Panel.OnChooseDatabaseFolder();
  EXPECT_EQ(Log, (TLog{"TestDatabaseFolder bad",
                       "Error خطأ: مجلد غير صالح: لا توجد قاعدة بيانات صالحة في هذا المجلد: "
                       "Database file not found in: bad",
                       "Message خطأ: المجلد المختار لا يحتوي على قاعدة بيانات صالحة: "
                       "Database file not found in: bad"}));
  EXPECT_EQ(SavedSettings().DbDir, "db");
  EXPECT_EQ(View.Folder, "db");
}

TEST_F(ControlPanelTest, AnotherFolderRestartsTheServerAndTheSameOneDoesNot) {
  const std::string changed = "Balloon تم تغيير المجلد: تم تغيير مجلد قاعدة البيانات بنجاح.";
  struct TCase {
    const char* Folder;
    bool Running;
    TLog Expected;
  };
  // Rows build on each other, as each accepted folder becomes the current one for the next. The
  // same folder leaves a running server alone but starts a stopped one. A new folder on a running
  // server means stop, start and opening the dashboard, even though OpenBrowser is off in the
  // fixture; on a stopped server there is just the start.
  const TCase cases[] = {
      {"db", true, {"TestDatabaseFolder db", changed}},
      {"db", false, {"TestDatabaseFolder db", changed, "StartServer"}},
      {"other",
       true,
       {"TestDatabaseFolder other", changed, "StopServer", "StartServer",
        "OpenUrl http://localhost:8080"}},
      {"third", false, {"TestDatabaseFolder third", changed, "StartServer"}},
  };
  Panel.Start();
  for (const TCase& c : cases) {
    Log.clear();
    Server.Running = c.Running;
    Ui.Folder = c.Folder;
    Panel.OnChooseDatabaseFolder();
    EXPECT_EQ(Log, c.Expected) << c.Folder;
    EXPECT_EQ(SavedSettings().DbDir, c.Folder);
    EXPECT_EQ(View.Folder, c.Folder);
  }
}

TEST_F(ControlPanelTest, OptionBoxesAreStoredAndSaved) {
  struct TCase {
    TOption Option;
    // A pointer to member names the setting that belongs to the option, so one loop can read any
    // of them with ".*" and a mix-up of two boxes would show.
    bool config::TServerSettings::*Setting;
  };
  const TCase cases[] = {
      {TOption::OpenBrowser, &config::TServerSettings::OpenBrowser},
      {TOption::ConfirmExit, &config::TServerSettings::ConfirmExit},
      {TOption::AutoUpdate, &config::TServerSettings::EnableAutoUpdate},
      {TOption::RunMinimized, &config::TServerSettings::RunMinimized},
      {TOption::MinimizeOnClose, &config::TServerSettings::MinimizeOnClose},
      {TOption::TunnelAutoStart, &config::TServerSettings::TunnelAutoStart},
  };
  for (const TCase& c : cases) {
    // Going through true and then false makes at least one click a real change, whatever the
    // default is. The value is then checked on disk and in memory.
    for (const bool checked : {true, false}) {
      Panel.OnOptionClick(c.Option, checked);
      EXPECT_EQ(SavedSettings().*c.Setting, checked);
      EXPECT_EQ(Server.Config().Settings().*c.Setting, checked);
    }
  }
}

// The log is not cleared between the steps, so each EXPECT_FALSE covers everything up to that
// point and the line found at the end must come from the last click.
TEST_F(ControlPanelTest, TheTunnelOptionStartsTheTunnelOnlyWhileTheServerRuns) {
  Server.Running = false;
  Panel.OnOptionClick(TOption::TunnelAutoStart, true);
  EXPECT_FALSE(Logged(Log, "StartAutoTunnel"));
  Server.Running = true;
  Panel.OnOptionClick(TOption::TunnelAutoStart, false);
  EXPECT_FALSE(Logged(Log, "StartAutoTunnel"));
  Panel.OnOptionClick(TOption::TunnelAutoStart, true);
  EXPECT_TRUE(Logged(Log, "StartAutoTunnel"));
}

TEST_F(ControlPanelTest, StartWithWindowsWritesOrRemovesTheEntry) {
  struct TCase {
    bool Checked;
    std::string Error;
    TLog Expected;
  };
  // A failed change shows the system's error in a message and gives no success balloon, although
  // the attempt itself is logged.
  const TCase cases[] = {
      {true,
       "",
       {"SetStartupEntry",
        "Balloon التشغيل التلقائي مفعل: سيتم تشغيل السيرفر تلقائياً عند بدء تشغيل ويندوز."}},
      {false,
       "",
       {"RemoveStartupEntry",
        "Balloon التشغيل التلقائي معطل: تم إيقاف تشغيل السيرفر مع الويندوز."}},
      {true,
       "Access is denied.",
       {"SetStartupEntry", "Message خطأ: فشل تعديل التشغيل التلقائي: Access is denied."}},
  };
  for (const TCase& c : cases) {
    Log.clear();
    System.EntryError = c.Error;
    Panel.OnOptionClick(TOption::StartWithWindows, c.Checked);
    EXPECT_EQ(Log, c.Expected);
  }
}

TEST_F(ControlPanelTest, DisablingIisStartsTheServerOnPort80) {
  // The whole command line is pinned down. In cmd.exe a single "&" runs the next command whether
  // or not the one before succeeded, so a service that was already stopped does not prevent it
  // from being disabled.
  const std::string command =
      "Elevated cmd.exe /C net stop w3svc /y & sc config w3svc start= disabled & iisreset /stop";
  const std::string started =
      "Balloon تعطيل IIS: تم إرسال أمر إيقاف وتعطيل خدمة IIS بنجاح. يمكنك الآن استخدام المنفذ 80.";
  struct TCase {
    bool Answer;
    platform::TElevatedStart Result;
    TLog Expected;
  };
  // Only a started command leads to a balloon and StartServer. A cancelled elevation is passed
  // over in silence, while a failed one is reported as an error.
  const TCase cases[] = {
      {false, platform::TElevatedStart::Started, {}},
      {true, platform::TElevatedStart::Started, {command, started, "StartServer"}},
      {true, platform::TElevatedStart::Cancelled, {command}},
      {true,
       platform::TElevatedStart::Failed,
       {command, "Error تعطيل IIS: تعذر تشغيل الأمر بصلاحيات المسؤول."}},
  };
  for (const TCase& c : cases) {
    Log.clear();
    Server.Port = 80;
    // Needed in each row, because the successful one leaves the fake running and a later row
    // should start from a stopped server.
    Server.Running = false;
    Ui.Answer = c.Answer;
    System.Elevated = c.Result;
    Panel.OnDisableIis();
    ASSERT_FALSE(Log.empty());
    // Skips the first line, the question, whose text is not checked here. The assertion above
    // keeps begin() + 1 valid, as an empty log would have no such position.
    EXPECT_EQ(TLog(Log.begin() + 1, Log.end()), c.Expected);
  }
}

// ---- the timer ----

TEST_F(ControlPanelTest, TheFirstUpdateCheckComesTenSecondsAfterStartThenEvery45Minutes) {
  Settings([](config::TServerSettings& s) { s.EnableAutoUpdate = true; });
  Panel.OnTick(Startup + 5s);
  EXPECT_EQ(CountOf(Log, "AutoCheck"), 0);
  Panel.OnTick(Startup + 10s);
  EXPECT_EQ(CountOf(Log, "AutoCheck"), 1);

  // The fake does not note its own checks, so the attempt is entered by hand. From here the 45
  // minutes count from this moment and no longer from the start.
  Updates.Last = Startup + 10s;
  Panel.OnTick(Startup + 10s + 44min);
  EXPECT_EQ(CountOf(Log, "AutoCheck"), 1);
  // The check is due at this tick but another is still under way, so none is started. The same
  // tick time is repeated once it has ended and now gives the second check: the skipped turn is
  // not put off for another 45 minutes.
  Updates.Checking = true;
  Panel.OnTick(Startup + 10s + 45min);
  EXPECT_EQ(CountOf(Log, "AutoCheck"), 1);
  Updates.Checking = false;
  Panel.OnTick(Startup + 10s + 45min);
  EXPECT_EQ(CountOf(Log, "AutoCheck"), 2);
}

// An hour after the start a check would be long due, yet the log holds nothing but the manual one,
// which does not depend on the setting.
TEST_F(ControlPanelTest, NoAutomaticUpdateCheckWhenItIsSwitchedOff) {
  Panel.OnTick(Startup + 1h);
  Panel.OnCheckForUpdates();
  EXPECT_EQ(Log, TLog{"ManualCheck"});
}

TEST_F(ControlPanelTest, TheDashboardOpensOnceFiveSecondsAfterStart) {
  Settings([](config::TServerSettings& s) { s.OpenBrowser = true; });
  // Late enough at 6 s, but there is no server to show. This must not use up the single opening,
  // which still has to come later.
  Server.Running = false;
  Panel.OnTick(Startup + 6s);
  Server.Running = true;
  // Now the server runs but 4 s is too early. Ticks may go back in time here because the panel is
  // given the time as an argument.
  Panel.OnTick(Startup + 4s);
  EXPECT_EQ(CountOf(Log, "OpenUrl http://localhost:8080"), 0);
  // Exactly 5 s counts as reached. The two later ticks meet every condition as well and must not
  // open the page again.
  Panel.OnTick(Startup + 5s);
  Panel.OnTick(Startup + 10s);
  Panel.OnTick(Startup + 1h);
  EXPECT_EQ(CountOf(Log, "OpenUrl http://localhost:8080"), 1);
}

TEST_F(ControlPanelTest, TheDashboardIsNotOpenedWhenOpenBrowserIsOff) {
  Panel.OnTick(Startup + 1h);
  EXPECT_FALSE(Logged(Log, "OpenUrl http://localhost:8080"));
}

TEST_F(ControlPanelTest, EveryTickRefreshesTheTrayStatusAndHint) {
  // The test changes the fake's state directly and calls no start or stop, so the new tray state
  // and hint can come from the tick alone.
  Server.Running = false;
  Panel.OnTick(Startup + 5s);
  EXPECT_TRUE(View.Tray.StartEnabled);
  EXPECT_EQ(Ui.Hint, "Varenda WebServer v1.1.4.0 [متوقف]");
  Server.Running = true;
  Panel.OnTick(Startup + 10s);
  EXPECT_TRUE(View.Tray.StopEnabled);
  EXPECT_EQ(Ui.Hint, "Varenda WebServer v1.1.4.0");
}

}  // namespace
}  // namespace varenda::app
