#include "platform/version.h"

#include "common/version.h"

namespace varenda::platform {

// Linux executables carry no version resource: the version is the program's constant.
std::string ExecutableVersion() {
  return kProgramVersion;
}

std::string FileVersion(const std::filesystem::path&) {
  return {};
}

}  // namespace varenda::platform
