#pragma once

namespace varenda {

// The program version, shown to users and answered by /api/version.
inline constexpr const char* kProgramVersion = "1.1.4.0";

}  // namespace varenda
