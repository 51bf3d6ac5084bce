#pragma once

#include <string>
#include <string_view>

namespace varenda::platform {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);

// Fills the buffer from the system's cryptographic random source; false when it is unavailable.
bool SecureRandomBytes(void* buffer, size_t size);

}  // namespace varenda::platform
