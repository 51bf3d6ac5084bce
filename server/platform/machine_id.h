#pragma once

#include <string>

namespace varenda::platform {

// A stable per-machine text of eight upper-case hexadecimal digits, or "UNKNOWN-HW" when the
// machine's identity cannot be read. Tokens are derived from it, so it must not change while
// the machine stays the same.
std::string MachineIdentifier();

}  // namespace varenda::platform
