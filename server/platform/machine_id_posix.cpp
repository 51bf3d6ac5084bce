#include "platform/machine_id.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "common/text.h"
#include "platform/crypto.h"

namespace varenda::platform {
namespace {

std::string ReadFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return Trim(line);
}

}  // namespace

std::string MachineIdentifier() {
  std::string identity = ReadFirstLine("/etc/machine-id");
  if (identity.empty()) identity = ReadFirstLine("/var/lib/dbus/machine-id");
  if (identity.empty()) return "UNKNOWN-HW";
  // The first 32 bits of a digest of the identity, in the same form as a volume serial.
  const std::string digest = Sha256Hex(identity);
  return ToUpperAscii(digest.substr(0, 8));
}

}  // namespace varenda::platform
