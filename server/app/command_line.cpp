/*
 * Turns the argument list into a TCommandLine without printing anything or ending the process;
 * that is left to the caller. The service switches are looked up across the whole list first, then
 * a single pass reads the other options and their values. A malformed option only sets Error and
 * reading goes on, so --help later on the line is still noticed.
 */
#include "app/command_line.h"

#include <utility>

#include "common/text.h"

namespace varenda::app {
namespace {

bool HasSwitch(const std::vector<std::string>& args, const char* name) {
  for (const std::string& arg : args) {
    // Exactly one leading character is taken off, so "/Install" and "-install" match but
    // "--install" does not.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    if (SameText(std::string_view(arg).substr(1), name)) return true;
  }
  return false;
}

TRunMode ParseMode(const std::vector<std::string>& args) {
  // The order of this table decides, not the order on the line: "/stopservice /install" gives
  // Install.
  static const std::pair<const char*, TRunMode> kSwitches[] = {
      {"restartservice", TRunMode::RestartService}, {"install", TRunMode::Install},
      {"uninstall", TRunMode::Uninstall},           {"startservice", TRunMode::StartService},
      {"stopservice", TRunMode::StopService},       {"service", TRunMode::Service},
  };
  for (const auto& [name, mode] : kSwitches) {
    if (HasSwitch(args, name)) return mode;
  }
  // IsOption relies on this result to mean "no service switch found".
  return TRunMode::Tray;
}

// A following argument is an option, not a value, when it starts with "-" or is one of the
// service switches written with "/" (an absolute path also starts with "/").
bool IsOption(const std::string& arg) {
  if (StartsWith(arg, "-")) return true;
  if (!StartsWith(arg, "/")) return false;
  return ParseMode({arg}) != TRunMode::Tray;
}

}  // namespace

const char* const kUsage =
    "VarendaServer - the office server of the school\n"
    "\n"
    "  VarendaServer                  run until Ctrl+C (console host)\n"
    "  VarendaServer /service         run as a service (stops on SIGTERM)\n"
    "  VarendaServer --demo [DIR]     create (or reuse) the demo school in DIR and run on it\n"
    "  VarendaServer --demo-scale N   with --demo: N times the demo school's size (1 to 50)\n"
    "  VarendaServer --demo-platform-files DIR\n"
    "                                 with --demo: write the platform's exports of the demo\n"
    "                                 school into DIR\n"
    "  VarendaServer --data DIR       keep config.json and the server's files in DIR\n"
    "  VarendaServer --version        print the version\n"
    "  VarendaServer --help           print this text\n"
    "\n"
    "Windows service control: /install /uninstall /startservice /stopservice /restartservice\n";

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine line;
  line.Mode = ParseMode(args);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // False at the end of the line or before another option: "--demo --data X" leaves DemoDir
    // empty, while "--data /srv/school" takes the path.
    const bool hasValue = i + 1 < args.size() && !IsOption(args[i + 1]);
    if (arg == "--demo") {
      line.Demo = true;
      // Moving i on consumes the value, so the loop does not read it again as an argument of its
      // own.
      if (hasValue) line.DemoDir = args[++i];
    } else if (arg == "--demo-scale") {
      const auto scale = hasValue ? ParseInteger(args[++i]) : std::nullopt;
      // 0, 51 and text that is no integer all end here, and DemoScale keeps its default of 1.
      if (!scale || *scale < 1 || *scale > 50) {
        line.Error = "--demo-scale needs a whole number from 1 to 50";
      } else {
        line.DemoScale = static_cast<int>(*scale);
      }
    } else if (arg == "--demo-platform-files") {
      if (!hasValue) {
        line.Error = "--demo-platform-files needs a folder";
      } else {
        line.DemoPlatformDir = args[++i];
      }
    } else if (arg == "--data") {
      if (!hasValue) {
        line.Error = "--data needs a folder";
      } else {
        line.DataDir = args[++i];
      }
    } else if (arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?") {
      line.Help = true;
    } else if (arg == "--version") {
      line.Version = true;
    } else if (StartsWith(arg, "--") && line.Error.empty()) {
      // Does not replace an earlier error. Only arguments starting with "--" can be unknown; other
      // unmatched words pass silently, the service switches among them.
      line.Error = "Unknown option: " + arg + " (VarendaServer --help lists them)";
    }
  }
  return line;
}

}  // namespace varenda::app
