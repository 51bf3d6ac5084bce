/*
 * Checks that a stored startup value names an executable only if, leaving aside surrounding quotes
 * and letter case, it is exactly that path with nothing added.
 */
#include "platform/startup_entry.h"

#include <gtest/gtest.h>

namespace varenda::platform {
namespace {

TEST(StartupEntry, TheStoredValueNamesTheExecutableQuotedOrNotIgnoringCase) {
  const std::string exe = "C:\\Program Files\\Varenda\\VarendaServer.exe";
  struct TCase {
    std::string Value;
    bool Names;
  };
  const TCase cases[] = {
      {StartupValueFor(exe), true},
      {exe, true},
      {"\"c:\\program files\\varenda\\VARENDASERVER.EXE\"", true},
      {"\"C:\\Old\\VarendaServer.exe\"", false},
      {"\"" + exe + "\" /minimized", false},
      {"", false},
      {"\"\"", false},
  };
  // The value is printed on failure, since the loop gives the cases no names.
  for (const TCase& c : cases)
    EXPECT_EQ(StartupValueNames(c.Value, exe), c.Names) << c.Value;
  EXPECT_EQ(StartupValueFor(exe), "\"" + exe + "\"");
}

}  // namespace
}  // namespace varenda::platform
