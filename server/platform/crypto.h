#pragma once

#include <string>
#include <string_view>

namespace varenda::platform {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string Sha256Hex(std::string_view bytes);

// Whether signature is a valid ECDSA signature on the curve P-256 over the SHA-256 of message,
// made with the private half of publicKey. publicKey is the uncompressed point (65 bytes: 0x04,
// then X and Y); signature is r then s, 32 bytes each, big-endian. Anything malformed is false.
bool VerifyEcdsaP256(std::string_view publicKey, std::string_view message, std::string_view signature);

// Fills the buffer from the system's cryptographic random source; false when it is unavailable.
bool SecureRandomBytes(void* buffer, size_t size);

}  // namespace varenda::platform
