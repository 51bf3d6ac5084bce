// Symbolic links inside a fallback folder: the path a request names stays inside the folder, but
// the file it reaches is what decides.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/module_harness.h"

namespace varenda::http {
namespace {

TEST(StaticLinksTest, ALinkServesOnlyWhatLiesInsideTheFolder) {
  test::TModuleHarness h;
  const std::filesystem::path frames = h.ExeDir() / "frames";
  const std::filesystem::path outside = h.Dir() / "outside";
  std::filesystem::create_directories(frames);
  std::filesystem::create_directories(outside);
  std::ofstream(frames / "01.jpg") << "jpeg";
  std::ofstream(outside / "secret.png") << "secret";
  std::filesystem::create_symlink(outside / "secret.png", frames / "to_file.png");
  std::filesystem::create_directory_symlink(outside, frames / "to_folder");
  std::filesystem::create_symlink(frames / "01.jpg", frames / "to_inside.jpg");

  struct TCase {
    const char* Path;
    int Status;
    const char* Body;
  };
  const TCase cases[] = {
      {"/frames/to_file.png", 404, ""},
      {"/frames/to_folder/secret.png", 404, ""},
      {"/frames/to_inside.jpg", 200, "jpeg"},
  };
  for (const TCase& c : cases) {
    const TResponse r = h.Call("GET", c.Path);
    EXPECT_EQ(r.Status, c.Status) << c.Path;
    EXPECT_EQ(r.Body, c.Body) << c.Path;
  }
}

}  // namespace
}  // namespace varenda::http
