#pragma once
// The server's persistent settings, kept in config.json beside the executable.
//
// Thread safety: request threads and the main thread read and change the settings at once.
// Every read takes a snapshot and every change runs under FLock, and Save writes under the
// same lock, so a save never writes a half-updated set and two saves never interleave.

#include <chrono>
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
  // The signed update manifest of the maker's update server (Windows); only https is fetched.
  std::string UpdateUrl = "https://update.lumarel.com/download/update.inf";
  // The daily backup of the server's files: the time of day it runs ("hh:nn", when the school
  // is quiet), and how many daily and monthly archives are kept.
  std::string BackupTime = "13:00";
  int BackupKeepDaily = 14;
  int BackupKeepMonthly = 12;
  // Days the audit log keeps its entries: two school years.
  int AuditKeepDays = 730;
  // Held in memory only; never written to the file.
  std::string CalendarFetchMode;
};

class TServerConfig {
 public:
  explicit TServerConfig(std::filesystem::path configPath);

  // Reads config.json; never throws. A missing file is created with the defaults, and a file
  // lacking one of the option keys is rewritten at once so it gains them. A file that exists
  // but cannot be read or parsed is never written over: a copy is kept aside, the defaults
  // stand in memory, and the office logins stay refused (OfficeLoginsOpen) until the file
  // reads again.
  void Load();
  // Rewrites the whole file; false with a message when it cannot be written, or while the file
  // on disk could not be read.
  bool Save(std::string& error);
  bool Save();

  // False while config.json exists but could not be read: the office passwords in force would
  // be the defaults, not the school's own. Tries the file again first (once a second at most).
  bool OfficeLoginsOpen();
  // The same without trying the file again; cheap enough for every request.
  bool ReadFromDisk() const;

  // True while an office password is still the one every installation starts with.
  bool DefaultPasswordsInForce() const;

  TServerSettings Settings() const;
  void Update(const std::function<void(TServerSettings&)>& change);
  // Applies the change and saves it in one step; when the save fails, the settings are put back
  // as they were (a change the file does not hold would be lost at the next start without a
  // word) and the reason is in error. No reader ever sees the change unsaved and then undone.
  bool UpdateAndSave(const std::function<void(TServerSettings&)>& change, std::string& error);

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
  // Reads the file into the settings; false when it exists but could not be read or parsed.
  bool ReadLocked();

  const std::filesystem::path FConfigPath;
  mutable std::mutex FLock;
  TServerSettings FSettings;             // guarded by FLock
  unsigned long long FSaveCount = 0;     // guarded by FLock
  unsigned long long FChangeCount = 0;   // guarded by FLock
  bool FUnreadableOnDisk = false;        // guarded by FLock
  std::chrono::steady_clock::time_point FLastRetry;  // guarded by FLock
};

inline constexpr const char* kConfigUnreadable =
    "تعذرت قراءة ملف الإعدادات config.json. دخول الإدارة ومستشار التوجيه موقوف حتى يُصلح الملف "
    "أو يُحذف ليُنشأ من جديد.";

}  // namespace varenda::config
