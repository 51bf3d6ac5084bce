#pragma once
// How the process was asked to run.

#include <optional>
#include <string>
#include <vector>

namespace varenda::app {

enum class TRunMode { RestartService, Install, Uninstall, StartService, StopService, Service, Tray };

struct TCommandLine {
  TRunMode Mode = TRunMode::Tray;
  // --demo [DIR]: create (or reuse) the demo school in DIR and run on it.
  bool Demo = false;
  std::string DemoDir;
  int DemoScale = 1;
  // --demo-platform-files DIR: with --demo, also write the ministry platform's exports of the
  // demo school into DIR, for the import pages.
  std::string DemoPlatformDir;
  // --data DIR: keep config.json and the server's files in DIR instead of beside the program.
  std::string DataDir;
  // --help (-h, /?) and --version: print and leave, whatever else the line says.
  bool Help = false;
  bool Version = false;
  std::string Error;  // set when an option of ours is malformed or unknown
};

// What --help prints.
extern const char* const kUsage;

// The service switches are recognised anywhere, introduced by "-" or "/", ignoring case; the
// first in table order that is present decides.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace varenda::app
