#pragma once
// What the updater program asks of the system: the running server's processes, the service and
// the executable's version. Windows only; other systems update through their package manager.

#include <filesystem>
#include <memory>
#include <string>

namespace varenda::platform {

class TUpdaterSystem {
 public:
  virtual ~TUpdaterSystem() = default;
  // The file version of an executable, "" when it has none or cannot be read.
  virtual std::string FileVersion(const std::filesystem::path& exe) = 0;
  virtual bool ServiceInstalled() = 0;
  // Both wait for the service to reach the state; false, with the reason, when it does not.
  virtual bool StopService(std::string& error) = 0;
  virtual bool StartService(std::string& error) = 0;
  // Waits up to waitMs for the processes whose image is exactly exe (never another program of
  // the same name) to end, then ends those left. False when one could not be ended.
  virtual bool EndProcesses(const std::filesystem::path& exe, int waitMs, std::string& error) = 0;
  // Starts exe as the office's own copy, in its folder; with settleMs > 0, true only when it is
  // still running that long after.
  virtual bool StartProgram(const std::filesystem::path& exe, int settleMs, std::string& error) = 0;
};

// nullptr where the program does not update itself.
std::unique_ptr<TUpdaterSystem> CreateUpdaterSystem();

}  // namespace varenda::platform
