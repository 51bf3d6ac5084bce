/*
 * Checks the single-instance guard and the splitting of command-line arguments. The guard depends
 * on XDG_RUNTIME_DIR, so its tests point that variable at a temporary folder or unset it, and
 * holding the returned object is what keeps a second copy out.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace varenda::platform {
namespace {

// Points XDG_RUNTIME_DIR somewhere for one test and puts the old value back.
class TRuntimeDirOverride {
 public:
  // A null value unsets the variable. The old text is copied first, because setenv may invalidate
  // the pointer getenv returned.
  explicit TRuntimeDirOverride(const char* value) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
      FOld = old;
    if (value)
      setenv("XDG_RUNTIME_DIR", value, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  ~TRuntimeDirOverride() {
    if (FOld)
      setenv("XDG_RUNTIME_DIR", FOld->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  std::optional<std::string> FOld;
};

TEST(SingleInstance, ASecondCopyIsRefusedUntilTheFirstEnds) {
  test::TTempDir dir;
  // Declared after dir, so the variable is restored before the folder goes.
  TRuntimeDirOverride runtime(dir.Path().c_str());
  auto first = AcquireSingleInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(AcquireSingleInstance(), nullptr);
  first.reset();
  EXPECT_NE(AcquireSingleInstance(), nullptr);
}

TEST(SingleInstance, WithoutASessionFolderEveryCopyMayRun) {
  TRuntimeDirOverride runtime(nullptr);
  auto first = AcquireSingleInstance();
  auto second = AcquireSingleInstance();
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
}

TEST(CommandLineArguments, LeaveOutTheProgramName) {
  char program[] = "VarendaServer";
  char demo[] = "--demo";
  char folder[] = "/tmp/مدرسة";
  char* argv[] = {program, demo, folder};
  EXPECT_EQ(CommandLineArguments(3, argv), (std::vector<std::string>{"--demo", "/tmp/مدرسة"}));
  // The count decides, not the array: with 1 the two later entries are ignored.
  EXPECT_TRUE(CommandLineArguments(1, argv).empty());
}

}  // namespace
}  // namespace varenda::platform
