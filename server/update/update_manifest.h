#pragma once
// The update manifest: what the maker's update server says about the newest release, signed
// with the maker's key. Its text is a few "key=value" lines; the last line is "signature=" with
// the Base64 of an ECDSA P-256 signature (r then s) over every byte before that line:
//
//   varenda-update 1
//   version=1.1.5.0
//   url=https://update.example.com/download/VarendaServer-1.1.5.0.exe
//   size=8123456
//   sha256=<64 hexadecimal digits>
//   signature=<Base64>
//
// Both the server (before it downloads) and the updater (before it replaces anything) read it
// through ReadSignedManifest, so a file changed on the disk between the two is refused too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varenda::update {

struct TUpdateManifest {
  std::string Version;  // dotted numbers, "1.1.5.0"
  std::string Url;      // https address of the new executable
  std::uint64_t Size = 0;
  std::string Sha256;  // lower-case hexadecimal
};

// The key the maker signs with, as an uncompressed P-256 point; empty when this build carries
// none (every update is then refused).
std::string UpdatePublicKey();

// Checks the signature with publicKey, then reads the fields. False with the reason when the
// text is not a manifest, is not signed by that key, or lacks a field.
bool ReadSignedManifest(std::string_view text, std::string_view publicKey,
                        TUpdateManifest& manifest, std::string& error);

// "1.1.10.0" as {1, 1, 10, 0}; nullopt unless it is one to four dot-separated numbers.
std::optional<std::vector<std::uint32_t>> ParseVersion(std::string_view version);
// Whether candidate is strictly newer than current (missing parts count as 0). A version that
// does not parse is never newer.
bool IsNewerVersion(std::string_view candidate, std::string_view current);

// Whether the downloaded bytes are the ones the manifest announced (size, then SHA-256).
bool MatchesManifest(const TUpdateManifest& manifest, std::string_view bytes, std::string& error);

}  // namespace varenda::update
