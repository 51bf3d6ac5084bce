/*
 * Drives the tray icon and the settings window. The free functions work out addresses, texts and
 * menu states from plain values, and TControlPanel feeds them from the server and the system and
 * hands the results to the view. Most actions have to choose between the server inside this
 * process and the Windows service, and then refresh the tray status. Start comes first, because it
 * fills the addresses and the folder that later handlers use. A timer tick renews the status,
 * looks for updates and opens the dashboard once.
 */
#include "app/control_panel.h"

#include <climits>
#include <exception>

#include "app/server_main_form.h"
#include "common/text.h"
#include "common/version.h"
#include "config/server_config.h"

namespace varenda::app {
namespace {

using platform::TBalloonKind;
using platform::TLink;
using platform::TNetworkAdapter;
using platform::TOption;

// Counted from the start of the program and used only until a first attempt has been made; after
// that the interval below counts from the last attempt.
constexpr auto kFirstUpdateCheckDelay = std::chrono::seconds(10);
constexpr auto kUpdateCheckInterval = std::chrono::minutes(45);
constexpr auto kDashboardDelay = std::chrono::seconds(5);
// The service needs a moment to let go of the port before it starts again on the new one.
constexpr auto kServiceRestartPause = std::chrono::milliseconds(800);

constexpr const char* kDatabaseFolderTitle =
    "اختر مجلد قاعدة بيانات برنامج الرقمنة (المجلد الذي يحتوي DB3.rar)";
constexpr const char* kIisQuestion =
    "هل تريد تعطيل خدمة خادم ميكروسوفت (IIS / World Wide Web Publishing Service) لتحرير المنفذ "
    "80؟\r\n\r\nسيتم طلب صلاحيات المسؤول (Administrator) لإيقاف الخدمة وتعطيل بدء تشغيلها "
    "التلقائي.";
constexpr const char* kIisCommand = "cmd.exe";
// The single & runs all three commands in turn, even when an earlier one fails. The /y answers the
// question net stop asks about dependent services, and sc insists on the blank after "start=".
constexpr const char* kIisArguments =
    "/C net stop w3svc /y & sc config w3svc start= disabled & iisreset /stop";

// Words in the description of adapters that lead to no school network: virtual machines, VPNs,
// capture drivers and the like.
constexpr const char* kVirtualAdapterWords[] = {
    "virtual",   "vmware",   "vbox",    "virtualbox", "hyper-v",   "vethernet",
    "tailscale", "zerotier", "hamachi", "wireguard",  "tap",       "tun",
    "wsl",       "npcap",    "pcap",    "loopback",   "bluetooth", "docker"};

// Rejects addresses no other computer could use: none assigned, loopback, and the 169.254 range a
// machine gives itself when no DHCP server answers.
bool IsUsableAddress(std::string_view address) {
  return !address.empty() && address != "0.0.0.0" && !StartsWith(address, "127.") &&
         !StartsWith(address, "169.254.");
}

bool IsPrivateAddress(std::string_view address) {
  return StartsWith(address, "192.168.") || StartsWith(address, "10.") ||
         (StartsWith(address, "172.") && address.size() > 5);
}

// The description is lowered before the search, so every word in the table must be written in
// lower case to match.
bool LooksVirtual(std::string_view description) {
  const std::string lower = ToLowerAscii(description);
  for (const char* word : kVirtualAdapterWords) {
    if (Contains(lower, word))
      return true;
  }
  return false;
}

int AddressScore(const TNetworkAdapter& adapter, std::string_view address) {
  const bool wiredOrWireless = adapter.InterfaceType == platform::kInterfaceTypeEthernet ||
                               adapter.InterfaceType == platform::kInterfaceTypeWireless;
  const bool isPrivate = IsPrivateAddress(address);
  int score = wiredOrWireless ? (isPrivate ? 200 : 150) : (isPrivate ? 100 : 50);
  if (!adapter.Gateway.empty() && adapter.Gateway != "0.0.0.0")
    score += 300;
  if (adapter.IsBestInterface)
    score += 400;
  score += LooksVirtual(adapter.Description) ? -600 : 200;
  return score;
}

std::string WithPort(std::string address, int port) {
  if (port != 80)
    address += ":" + std::to_string(port);
  return address;
}

std::string PortText(const char* pattern, int port) {
  return ReplaceAll(pattern, "%d", std::to_string(port));
}

std::string LinkHint(const std::string& address) {
  return "انقر لفتح الرابط في المتصفح: " + address + "\r\n" + "(أو بالزر الأيمن للنسخ)";
}

// StartWithWindows has no place in the settings: it lives in the system's startup entry, so
// callers must ask the system instead, as ShowOptions does. A new option needs a case here and in
// SetOptionSetting, or its box will not keep its state.
bool OptionSetting(const config::TServerSettings& settings, TOption option) {
  switch (option) {
    case TOption::OpenBrowser:
      return settings.OpenBrowser;
    case TOption::ConfirmExit:
      return settings.ConfirmExit;
    case TOption::AutoUpdate:
      return settings.EnableAutoUpdate;
    case TOption::RunMinimized:
      return settings.RunMinimized;
    case TOption::MinimizeOnClose:
      return settings.MinimizeOnClose;
    case TOption::TunnelAutoStart:
      return settings.TunnelAutoStart;
    case TOption::StartWithWindows:
      break;
  }
  return false;
}

void SetOptionSetting(config::TServerSettings& settings, TOption option, bool checked) {
  switch (option) {
    case TOption::OpenBrowser:
      settings.OpenBrowser = checked;
      break;
    case TOption::ConfirmExit:
      settings.ConfirmExit = checked;
      break;
    case TOption::AutoUpdate:
      settings.EnableAutoUpdate = checked;
      break;
    case TOption::RunMinimized:
      settings.RunMinimized = checked;
      break;
    case TOption::MinimizeOnClose:
      settings.MinimizeOnClose = checked;
      break;
    case TOption::TunnelAutoStart:
      settings.TunnelAutoStart = checked;
      break;
    case TOption::StartWithWindows:
      break;
  }
}

}  // namespace

// Gives the address other computers on the network should use, and always returns something: the
// best adapter address, else the host's own address, else 127.0.0.1.
std::string FindLanAddress(const std::vector<TNetworkAdapter>& adapters,
                           const std::function<std::string()>& hostAddress) {
  std::string best;
  // Starting at the lowest int lets an address with a negative score still win when there is no
  // better one, such as -400 for a virtual adapter without a gateway.
  int bestScore = INT_MIN;
  for (const TNetworkAdapter& adapter : adapters) {
    for (const std::string& address : adapter.Ipv4Addresses) {
      if (!IsUsableAddress(address))
        continue;
      const int score = AddressScore(adapter, address);
      // On equal scores the address found first stays, so the order of the adapters decides.
      if (score > bestScore) {
        bestScore = score;
        best = address;
      }
    }
  }
  if (!best.empty())
    return best;
  // The function is called only when no adapter had a usable address, and it may be empty.
  const std::string host = hostAddress ? hostAddress() : std::string();
  return IsUsableAddress(host) ? host : "127.0.0.1";
}

std::string NameAddress(std::string_view computerName, int port) {
  const std::string host = computerName.empty() ? "localhost" : ToLowerAscii(computerName);
  return WithPort("http://" + host + ".local", port);
}

std::string NumericAddress(std::string_view lanAddress, int port) {
  return WithPort("http://" + std::string(lanAddress), port);
}

std::string LocalAddress(int port) {
  return WithPort("http://localhost", port);
}

platform::TInfoPanel InfoPanel(std::string_view computerName, std::string_view lanAddress,
                               int port) {
  platform::TInfoPanel info;
  info.ComputerLine = "اسم الجهاز : " + std::string(computerName);
  info.NameAddress = NameAddress(computerName, port);
  info.NameHint = LinkHint(info.NameAddress);
  info.NumericAddress = NumericAddress(lanAddress, port);
  info.NumericHint = LinkHint(info.NumericAddress);
  info.PortLine = "رقم المنفذ : " + std::to_string(port);
  info.Port = port;
  return info;
}

platform::TTrayMenuState TrayMenuState(bool serviceRunning, bool serverRunning, int port) {
  const std::string version = std::string(" - v") + kProgramVersion;
  const std::string onPort = "يعمل على المنفذ " + std::to_string(port) + version;
  // The service is looked at first, so its line is shown even if the server in this process is
  // running as well.
  if (serviceRunning)
    return {onPort + " (خدمة)", false, false};
  if (serverRunning)
    return {onPort, false, true};
  return {"السيرفر متوقف" + version, true, false};
}

std::string TrayHint(bool serviceRunning, bool serverRunning) {
  if (serviceRunning || serverRunning)
    return ProgramTitle();
  return ProgramTitle() + " [متوقف]";
}

// The wording matches OnExit, which leaves a running service alone and otherwise stops the server.
std::string ExitQuestion(bool serviceRunning) {
  if (serviceRunning)
    return "هل تريد الخروج من واجهة التحكم؟ (ستبقى خدمة السيرفر تعمل في الخلفية)";
  return "هل تريد حقا الخروج وإغلاق السيرفر؟";
}

// startupTime must come from the steady clock, because OnTick subtracts it from that clock's time.
TControlPanel::TControlPanel(TControlPanelParts parts, TSteadyTime startupTime)
    : FParts(parts), FStartupTime(startupTime) {}

// Everything is filled in before the window may be shown. With RunMinimized the window stays
// hidden but is ready when OnShowSettings opens it.
void TControlPanel::Start() {
  const config::TServerSettings settings = FParts.Server.Config().Settings();
  FDatabaseFolder = settings.DbDir;
  FParts.View.ShowDatabaseFolder(FDatabaseFolder);
  ShowOptions();
  RefreshInfo();
  UpdateTrayStatus();
  if (!settings.RunMinimized)
    FParts.View.ShowNormal();
}

void TControlPanel::RefreshInfo() {
  const auto adapters = FParts.System.NetworkAdapters();
  // A failed adapter query counts as an empty list, which sends FindLanAddress on to the host
  // name's address.
  const std::string lan = FindLanAddress(adapters.value_or(std::vector<TNetworkAdapter>{}),
                                         [this] { return FParts.System.HostNameAddress(); });
  // Kept as well as shown, because the link handlers later open and copy the addresses from FInfo.
  FInfo = InfoPanel(FParts.System.ComputerName(), lan, FParts.Server.CurrentPort());
  FParts.View.ShowInfo(FInfo);
}

void TControlPanel::UpdateTrayStatus() {
  const bool serviceRunning = FParts.System.ServiceRunning();
  const bool serverRunning = FParts.Server.IsRunning();
  FParts.View.ShowTrayMenuState(
      TrayMenuState(serviceRunning, serverRunning, FParts.Server.CurrentPort()));
  FParts.Ui.SetTrayHint(TrayHint(serviceRunning, serverRunning));
}

void TControlPanel::ShowOptions() {
  const config::TServerSettings settings = FParts.Server.Config().Settings();
  std::vector<platform::TOptionState> states;
  for (TOption option :
       {TOption::OpenBrowser, TOption::ConfirmExit, TOption::StartWithWindows, TOption::AutoUpdate,
        TOption::RunMinimized, TOption::MinimizeOnClose, TOption::TunnelAutoStart}) {
    // This one box reflects the system's startup entry and not the settings, so it is right even
    // if the entry was changed outside the program.
    const bool checked = option == TOption::StartWithWindows ? FParts.System.StartupEntrySet()
                                                             : OptionSetting(settings, option);
    states.push_back({option, checked});
  }
  FParts.View.ShowOptions(states);
}

void TControlPanel::Info(const std::string& title, const std::string& text) {
  FParts.Ui.ShowBalloon(title, text, TBalloonKind::Info);
}

void TControlPanel::Error(const std::string& title, const std::string& text) {
  FParts.Ui.ShowBalloon(title, text, TBalloonKind::Error);
}

void TControlPanel::OnOpenDashboard() {
  FParts.System.OpenUrl(LocalAddress(FParts.Server.CurrentPort()));
}

void TControlPanel::OnShowSettings() {
  // The network address or the options may have changed since the window was last shown, so both
  // are read again first.
  RefreshInfo();
  ShowOptions();
  FParts.View.ShowNormal();
}

void TControlPanel::OnStart() {
  // An installed service that is not running is preferred to starting the server in this process.
  const bool useService = FParts.System.ServiceInstalled() && !FParts.System.ServiceRunning();
  if (useService)
    FParts.System.StartService();
  else
    FParts.Server.StartServer();
  UpdateTrayStatus();
}

void TControlPanel::OnStop() {
  // Stops the server in this process and then the service too, since either may be the one
  // running.
  FParts.Server.StopServer();
  if (FParts.System.ServiceRunning())
    FParts.System.StopService();
  UpdateTrayStatus();
  Info("إيقاف السيرفر", "تم إيقاف السيرفر والخدمة بنجاح.");
}

void TControlPanel::OnCheckForUpdates() {
  // Updates may be null. The true marks a check the user asked for; the timer's checks pass false.
  if (FParts.Updates)
    FParts.Updates->CheckForUpdates(true);
}

void TControlPanel::OnExit() {
  const bool serviceRunning = FParts.System.ServiceRunning();
  // The question is put only when ConfirmExit is set; a "no" leaves everything running.
  if (FParts.Server.Config().Settings().ConfirmExit &&
      !FParts.Ui.AskYesNo("تأكيد", ExitQuestion(serviceRunning), false))
    return;
  if (!serviceRunning)
    FParts.Server.StopServer();
  FParts.View.Quit();
}

void TControlPanel::OnCloseWindow() {
  // Closing then only hides the window. Otherwise it takes the same path as Exit, question
  // included.
  if (FParts.Server.Config().Settings().MinimizeOnClose) {
    FParts.View.Hide();
    return;
  }
  OnExit();
}

void TControlPanel::OnTrayClick() {
  if (FParts.Server.IsRunning())
    OnOpenDashboard();
}

void TControlPanel::OnBalloonClick() {
  if (FParts.Server.IsRunning() || FParts.System.ServiceRunning())
    OnOpenDashboard();
}

void TControlPanel::OnChooseDatabaseFolder() {
  const std::optional<std::string> chosen = FParts.Ui.ChooseFolder(kDatabaseFolderTitle);
  if (!chosen)
    return;
  // TestDatabaseFolder reports an unusable folder by throwing. It runs before anything is saved,
  // so such a folder never reaches the settings or the running server.
  try {
    FParts.System.TestDatabaseFolder(*chosen);
  } catch (const std::exception& e) {
    Error("خطأ: مجلد غير صالح",
          std::string("لا توجد قاعدة بيانات صالحة في هذا المجلد: ") + e.what());
    FParts.Ui.ShowMessage(
        "خطأ", std::string("المجلد المختار لا يحتوي على قاعدة بيانات صالحة: ") + e.what());
    return;
  }
  UseDatabaseFolder(*chosen);
}

// Saves first and changes the window and the server only afterwards, so a failed save leaves both
// on the old folder.
void TControlPanel::UseDatabaseFolder(const std::string& folder) {
  std::string error;
  if (!FParts.Server.Config().UpdateAndSave([&](config::TServerSettings& s) { s.DbDir = folder; },
                                            error)) {
    // The setting was put back: the server keeps the folder it has.
    FParts.Ui.ShowMessage("خطأ", "تعذر حفظ الإعدادات: " + error);
    return;
  }
  // Taken before FDatabaseFolder is overwritten; it is needed to tell whether the folder really
  // changed.
  const std::string previous = FDatabaseFolder;
  FDatabaseFolder = folder;
  FParts.View.ShowDatabaseFolder(folder);
  Info("تم تغيير المجلد", "تم تغيير مجلد قاعدة البيانات بنجاح.");
  // The state before the restart, used three times: choosing the same folder again while running
  // restarts nothing, a running server is stopped before the start, and the dashboard opens only
  // if the server was running already. A stopped server is started in either case.
  const bool running = FParts.Server.IsRunning();
  if (folder == previous && running)
    return;
  if (running)
    FParts.Server.StopServer();
  FParts.Server.StartServer();
  RefreshInfo();
  UpdateTrayStatus();
  if (running)
    OnOpenDashboard();
}

std::string TControlPanel::LinkAddress(TLink link) const {
  // Taken from the last refresh, so the link opened or copied is the one the window shows.
  return link == TLink::Name ? FInfo.NameAddress : FInfo.NumericAddress;
}

void TControlPanel::OnLinkClick(TLink link) {
  FParts.System.OpenUrl(LinkAddress(link));
}

void TControlPanel::OnLinkCopy(TLink link) {
  const std::string address = LinkAddress(link);
  FParts.System.CopyText(address);
  Info("تم نسخ الرابط", address);
}

void TControlPanel::OnOptionClick(TOption option, bool checked) {
  // Handled apart because it changes the system's startup entry and has no field in the settings.
  if (option == TOption::StartWithWindows) {
    ChangeStartupEntry(checked);
    return;
  }
  StoreOption(option, checked);
  // Turning the tunnel on takes effect at once on a running server; turning it off changes only
  // the setting.
  if (option == TOption::TunnelAutoStart && checked && FParts.Server.IsRunning())
    FParts.Server.StartAutoTunnel();
}

void TControlPanel::StoreOption(TOption option, bool checked) {
  std::string error;
  if (FParts.Server.Config().UpdateAndSave(
          [&](config::TServerSettings& s) { SetOptionSetting(s, option, checked); }, error))
    return;
  // The change was not kept: the boxes show the settings in force again.
  FParts.Ui.ShowMessage("خطأ", "تعذر حفظ الإعدادات: " + error);
  ShowOptions();
}

void TControlPanel::ChangeStartupEntry(bool checked) {
  std::string error;
  const bool changed =
      checked ? FParts.System.SetStartupEntry(error) : FParts.System.RemoveStartupEntry(error);
  if (!changed) {
    FParts.Ui.ShowMessage("خطأ", "فشل تعديل التشغيل التلقائي: " + error);
    return;
  }
  if (checked)
    Info("التشغيل التلقائي مفعل", "سيتم تشغيل السيرفر تلقائياً عند بدء تشغيل ويندوز.");
  else
    Info("التشغيل التلقائي معطل", "تم إيقاف تشغيل السيرفر مع الويندوز.");
}

void TControlPanel::OnPortChosen(int port) {
  if (port == FParts.Server.CurrentPort()) {
    Info("رقم المنفذ", PortText("السيرفر يعمل حالياً بالفعل على المنفذ %d.", port));
    return;
  }
  ChangePort(port);
}

void TControlPanel::ChangePort(int port) {
  // Checked before anything is stopped, so a number out of range leaves the server running on its
  // port.
  if (port < 1 || port > 65535) {
    FParts.Ui.ShowMessage("خطأ", "رقم المنفذ غير صالح. يجب أن يكون بين 1 و 65535.");
    return;
  }
  // The service is a process of its own and cannot be switched from here, so the new port has to
  // be stored before the service is stopped and started again. The server in this process changes
  // its port directly.
  if (FParts.System.ServiceRunning()) {
    FParts.Server.SetPortForService(port);
    FParts.System.StopService();
    FParts.System.Pause(kServiceRestartPause);
    FParts.System.StartService();
  } else {
    FParts.Server.SwitchPort(port);
  }
  RefreshInfo();
  UpdateTrayStatus();
  Info("تغيير المنفذ", PortText("تم ضبط السيرفر على المنفذ %d بنجاح.", port));
}

void TControlPanel::OnDisableIis() {
  if (!FParts.Ui.AskYesNo("تعطيل سيرفر IIS", kIisQuestion, false))
    return;
  switch (FParts.System.StartElevatedHidden(kIisCommand, kIisArguments)) {
    // Says only that the command was launched, since its outcome is not known here.
    case platform::TElevatedStart::Started:
      Info("تعطيل IIS", "تم إرسال أمر إيقاف وتعطيل خدمة IIS بنجاح. يمكنك الآن استخدام المنفذ 80.");
      // A server set to port 80 that is not running was probably kept from it by IIS, so it is
      // started now; on another port there is nothing to do.
      if (FParts.Server.CurrentPort() == 80 && !FParts.Server.IsRunning()) {
        FParts.Server.StartServer();
        UpdateTrayStatus();
      }
      break;
    case platform::TElevatedStart::Failed:
      Error("تعطيل IIS", "تعذر تشغيل الأمر بصلاحيات المسؤول.");
      break;
    // The user declined the request for administrator rights, so no message is needed.
    case platform::TElevatedStart::Cancelled:
      break;
  }
}

void TControlPanel::OnTimer() {
  OnTick(std::chrono::steady_clock::now());
}

// The two "when due" steps check their own conditions, so it does no harm to tick more often than
// needed.
void TControlPanel::OnTick(TSteadyTime now) {
  UpdateTrayStatus();
  CheckForUpdatesWhenDue(now);
  OpenDashboardOnceWhenDue(now);
}

void TControlPanel::CheckForUpdatesWhenDue(TSteadyTime now) {
  if (!FParts.Updates || FParts.Updates->IsChecking())
    return;
  if (!FParts.Server.Config().Settings().EnableAutoUpdate)
    return;
  const std::optional<TSteadyTime> last = FParts.Updates->LastAttempt();
  // Without an earlier attempt the first check comes on the first tick at least 10 seconds after
  // the start. If that was at second 12, the next comes no sooner than 45 minutes after it.
  const bool due =
      last ? now - *last >= kUpdateCheckInterval : now - FStartupTime >= kFirstUpdateCheckDelay;
  if (due)
    FParts.Updates->CheckForUpdates(false);
}

void TControlPanel::OpenDashboardOnceWhenDue(TSteadyTime now) {
  if (FBrowserOpened || !FParts.Server.IsRunning())
    return;
  if (!FParts.Server.Config().Settings().OpenBrowser)
    return;
  // Measured from the start of the program and not of the server: if the server first runs after a
  // minute, the dashboard opens on the next tick.
  if (now - FStartupTime < kDashboardDelay)
    return;
  // Set before opening, and nothing here sets it back, so stopping and starting the server later
  // does not open the browser again.
  FBrowserOpened = true;
  OnOpenDashboard();
}

void TControlPanel::OnEndSession() {
  // The system ends the process without running the rest of the shutdown: what is pending goes
  // to the school database and the settings are written now.
  FParts.Server.StopServer();
}

}  // namespace varenda::app
