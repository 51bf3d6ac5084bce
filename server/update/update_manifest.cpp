/*
 * Decides whether an update may be accepted: ReadSignedManifest checks the signature over the
 * manifest's text and only then reads its fields, and MatchesManifest holds the downloaded bytes
 * against the size and hash found there. IsNewerVersion compares dotted versions by number.
 * Failures in the first two come back as false with a message for the user.
 */
#include "update/update_manifest.h"

#include <charconv>
#include <map>

#include "common/base64.h"
#include "common/text.h"
#include "platform/crypto.h"

namespace varenda::update {
namespace {

constexpr std::string_view kFirstLine = "varenda-update 1";
constexpr std::string_view kSignatureKey = "signature=";
// A manifest is a handful of short lines; anything much larger is not one.
constexpr size_t kMaxManifestBytes = 4096;

bool IsLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return true;
}

// The signed part ends with the line break before "signature=".
bool SplitSignature(std::string_view text, std::string_view& body, std::string& signature) {
  // The last match counts, and the body keeps its line break, which is therefore part of what must
  // be signed. In "a\nsignature=XY" the break is at 1, so the body is "a\n" and the signature text
  // starts at 12.
  const size_t at = text.rfind(std::string("\n").append(kSignatureKey));
  if (at == std::string_view::npos)
    return false;
  body = text.substr(0, at + 1);
  signature = Trim(text.substr(at + 1 + kSignatureKey.size()));
  return true;
}

// An early return hands back the fields read so far with wellFormed still false, so the caller
// must test the flag. Unknown keys are kept and do no harm to the result.
std::map<std::string, std::string, std::less<>> ReadLines(std::string_view body, bool& wellFormed) {
  std::map<std::string, std::string, std::less<>> fields;
  wellFormed = false;
  const std::vector<std::string> lines = Split(std::string(body), '\n');
  if (lines.empty() || Trim(lines[0]) != kFirstLine)
    return fields;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string line = Trim(lines[i]);
    if (line.empty())
      continue;
    // The first "=" divides the line, so a value may contain more of them: "url=x?a=b" gives the
    // value "x?a=b".
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      return fields;
    // A key given twice could make the two readers of the file disagree.
    if (!fields.emplace(line.substr(0, equals), line.substr(equals + 1)).second)
      return fields;
  }
  wellFormed = true;
  return fields;
}

}  // namespace

bool ReadSignedManifest(std::string_view text, std::string_view publicKey,
                        TUpdateManifest& manifest, std::string& error) {
  error.clear();
  if (publicKey.empty()) {
    error = "هذه النسخة لا تحمل مفتاح التحقق من التحديثات";
    return false;
  }
  std::string_view body;
  std::string signatureText;
  if (text.size() > kMaxManifestBytes || !SplitSignature(text, body, signatureText)) {
    error = "ملف معلومات التحديث غير صالح";
    return false;
  }
  std::string ignored;
  const std::optional<std::string> signature = DecodeBase64(signatureText, ignored);
  // The signature covers the exact bytes of the body, so a changed space or line ending makes it
  // fail.
  if (!signature || !platform::VerifyEcdsaP256(publicKey, body, *signature)) {
    error = "توقيع ملف معلومات التحديث غير صالح";
    return false;
  }
  bool wellFormed = false;
  const auto fields = ReadLines(body, wellFormed);
  // A missing field reads as empty, which the tests below refuse for each of the four.
  const auto field = [&](std::string_view key) -> std::string {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  };
  TUpdateManifest read{field("version"), field("url"), 0, ToLowerAscii(field("sha256"))};
  const std::string size = field("size");
  const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), read.Size);
  // The whole size text must be a number: "12kB" stops after two characters and is refused, as is
  // a value too large for the field.
  const bool complete = wellFormed && ParseVersion(read.Version) &&
                        StartsWith(read.Url, "https://") && ec == std::errc() &&
                        end == size.data() + size.size() && read.Size > 0 &&
                        read.Sha256.size() == 64 && IsLowerHex(read.Sha256);
  if (!complete) {
    error = "ملف معلومات التحديث ناقص";
    return false;
  }
  // Written only on success; after a failure the caller's manifest is unchanged.
  manifest = std::move(read);
  return true;
}

std::optional<std::vector<std::uint32_t>> ParseVersion(std::string_view version) {
  const std::vector<std::string> parts = Split(std::string(version), '.');
  if (parts.empty() || parts.size() > 4)
    return std::nullopt;
  std::vector<std::uint32_t> numbers;
  for (const std::string& part : parts) {
    std::uint32_t number = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (part.empty() || ec != std::errc() || end != part.data() + part.size())
      return std::nullopt;
    numbers.push_back(number);
  }
  numbers.resize(4, 0);
  return numbers;
}

bool IsNewerVersion(std::string_view candidate, std::string_view current) {
  const auto next = ParseVersion(candidate);
  const auto now = ParseVersion(current);
  // Vectors compare part by part from the left, so 1.10 is newer than 1.9. Equal versions, or one
  // that cannot be parsed, give false.
  return next && now && *next > *now;
}

bool MatchesManifest(const TUpdateManifest& manifest, std::string_view bytes, std::string& error) {
  error.clear();
  // The size is compared first, which spares hashing a download that was cut short.
  if (bytes.size() != manifest.Size) {
    error = "حجم ملف التحديث لا يطابق المعلن";
    return false;
  }
  if (platform::Sha256Hex(bytes) != manifest.Sha256) {
    error = "بصمة ملف التحديث لا تطابق المعلنة";
    return false;
  }
  return true;
}

}  // namespace varenda::update
