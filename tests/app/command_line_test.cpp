/*
 * Checks how ParseCommandLine turns arguments into a run mode, demo settings, help and version
 * flags, or an error. Each case parses its own list and compares only the fields it concerns; a
 * bad option is reported through Error.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace varenda::app {
namespace {

TEST(CommandLineTest, FirstSwitchInTableOrderWins) {
  struct Case {
    std::vector<std::string> Args;
    TRunMode Mode;
  };
  // The order of the arguments does not decide: "/service" before "/install" still gives Install.
  // A switch takes one slash or one dash, in any case; "--service" and "service" leave the mode at
  // Tray.
  const Case cases[] = {
      {{"/SERVICE"}, TRunMode::Service},
      {{"-service"}, TRunMode::Service},
      {{"/service"}, TRunMode::Service},
      {{"/service", "/install"}, TRunMode::Install},
      {{"x", "-StopService", "/restartservice"}, TRunMode::RestartService},
      {{"--service"}, TRunMode::Tray},
      {{"service"}, TRunMode::Tray},
      {{}, TRunMode::Tray},
      {{"/uninstall", "/startservice"}, TRunMode::Uninstall},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCommandLine(c.Args).Mode, c.Mode) << (c.Args.empty() ? "" : c.Args[0]);
  }
}

TEST(CommandLineTest, DemoOptions) {
  TCommandLine line = ParseCommandLine({"--demo", "/tmp/school", "--demo-scale", "4"});
  EXPECT_TRUE(line.Demo);
  EXPECT_EQ(line.DemoDir, "/tmp/school");
  EXPECT_EQ(line.DemoScale, 4);
  EXPECT_TRUE(line.Error.empty());

  // The folder after --demo is optional, and a known switch is not taken for one, whereas
  // "/tmp/school" above is, despite its slash.
  line = ParseCommandLine({"--demo", "/service"});
  EXPECT_TRUE(line.Demo);
  EXPECT_EQ(line.DemoDir, "");
  EXPECT_EQ(line.Mode, TRunMode::Service);

  // A scale of 0 and an option without its value are both errors.
  EXPECT_FALSE(ParseCommandLine({"--demo-scale", "0"}).Error.empty());
  EXPECT_FALSE(ParseCommandLine({"--data"}).Error.empty());
}

// --help and --version print and leave; an option nobody knows stops the start with its name,
// instead of running the server on the default configuration.
TEST(CommandLineTest, HelpVersionAndUnknownOptions) {
  EXPECT_TRUE(ParseCommandLine({"--help"}).Help);
  EXPECT_TRUE(ParseCommandLine({"/?"}).Help);
  EXPECT_TRUE(ParseCommandLine({"--demo", "--version"}).Version);
  const TCommandLine unknown = ParseCommandLine({"--demo", "--prot", "81"});
  EXPECT_NE(unknown.Error.find("--prot"), std::string::npos) << unknown.Error;
  EXPECT_TRUE(ParseCommandLine({"--demo", "/tmp/x", "/service"}).Error.empty());
}

}  // namespace
}  // namespace varenda::app
