#pragma once
// The server's persistent settings, kept in config.json beside the executable.
//
// Thread safety: request threads and the main thread read and change the settings at once.
// Every read takes a snapshot and every change runs under FLock, and Save writes under the
// same lock, so a save never writes a half-updated set and two saves never interleave.

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace varenda::config {

struct TServerSettings {
  std::string DbDir = "D:\\Varenda";
  std::string UserPassword = "4739";
  std::string AdminPassword = "vexil";
  int Port = 80;
  bool OpenBrowser = true;
  bool ConfirmExit = true;
  bool EnableAutoUpdate = true;
  bool RunMinimized = false;
  bool MinimizeOnClose = true;
  std::string PrintDate;
  bool ShowSupervisor = true;
  bool ShowAdvisor = true;
  bool ShowStudies = true;
  bool ShowDirector = true;
  bool UsePrintDate = true;
  bool TopbarShowRegistration = true;
  bool TopbarShowTransfers = true;
  bool TopbarShowSupervisor = true;
  bool TopbarShowTeacher = true;
  bool TopbarShowDate = true;
  std::string TunnelType = "quick";
  std::string TunnelCustomDomain;
  std::string TunnelCustomToken;
  bool TunnelAutoStart = false;
  // The maker's update server and second web site, which publish the calendar of important
  // dates ("/important_dates.json" and "/varendaweb/important_dates.json" under them). Only
  // https addresses are fetched; an empty one is skipped.
  std::string CalendarUpdateServer = "https://update.lumarel.com";
  std::string CalendarWebSite = "https://www.lumarel.com";
  // Held in memory only; never written to the file.
  std::string CalendarFetchMode;
};

class TServerConfig {
 public:
  explicit TServerConfig(std::filesystem::path configPath);

  // Reads config.json; never throws. A missing file is created with the defaults, and a file
  // lacking one of the option keys is rewritten at once so it gains them.
  void Load();
  // Rewrites the whole file; false with a message when it cannot be written.
  bool Save(std::string& error);
  bool Save();

  TServerSettings Settings() const;
  void Update(const std::function<void(TServerSettings&)>& change);

  const std::filesystem::path& ConfigPath() const { return FConfigPath; }

  // Counts the saves since the object was created. Whatever is derived from the settings and
  // must be worked out again after a change (the school database's connection string) compares
  // it with the count it was derived at.
  unsigned long long SaveCount() const;
  // Counts the changes to the settings (Load and Update), for the same purpose.
  unsigned long long ChangeCount() const;

  // The exact text Save writes, for the settings given.
  static std::string Serialize(const TServerSettings& settings);

 private:
  bool SaveLocked(std::string& error);

  const std::filesystem::path FConfigPath;
  mutable std::mutex FLock;
  TServerSettings FSettings;             // guarded by FLock
  unsigned long long FSaveCount = 0;     // guarded by FLock
  unsigned long long FChangeCount = 0;   // guarded by FLock
  bool FUnreadableOnDisk = false;        // guarded by FLock
};

}  // namespace varenda::config
