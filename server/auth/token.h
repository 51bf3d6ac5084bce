#pragma once
// Session tokens: random, so that nothing a holder knows (a PIN, the machine) lets anyone compute
// another one, and compared in time that does not tell how much of a guess was right.

#include <string>
#include <string_view>

namespace varenda::auth {

// 256 bits from the system's cryptographic random source as 64 lower-case hexadecimal digits.
// Throws std::runtime_error when that source fails: a weak token is worse than no login.
std::string NewToken();

// Equality whose time depends on the lengths only, never on where the texts first differ.
bool TokensEqual(std::string_view held, std::string_view presented);

}  // namespace varenda::auth
