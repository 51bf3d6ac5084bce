#pragma once
// Mechanics the three account stores share: reading their files, tolerant member readers, the
// PIN generator.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"

namespace varenda::auth {

// An account file as read: its parsed content, or nothing when the file is missing, does not
// parse, or could not be read. A file that does not parse is moved aside as
// "<name>.bad-<timestamp>", so the accounts it held are not lost to the next save; a file that
// exists but cannot be read is left alone and reported as unreadable.
struct TAccountFile {
  std::optional<Json> Content;
  bool Unreadable = false;
};
TAccountFile ReadAccountFile(const std::filesystem::path& path);

inline constexpr const char* kUnreadableStore =
    "تعذرت قراءة ملف الحسابات، ربما يستعمله برنامج آخر. لم يتغير شيء، أعد المحاولة بعد قليل.";

// Writes the store's JSON (indent 2, UTF-8 with byte-order mark) atomically; throws
// std::runtime_error when it cannot.
void WriteAccountFile(const std::filesystem::path& path, const Json& content);

// A JSON Boolean, or a text equal to "true" ignoring case; nullopt when absent.
std::optional<bool> ReadFlag(const Json& object, const char* key);
// A number, or a numeric text (0 when it is not a whole number that fits); nullopt when absent.
std::optional<int> ReadId(const Json& object, const char* key);
std::optional<std::string> ReadText(const Json& object, const char* key);

// Uniform in [low, high] from the system's cryptographic random source: PINs and passwords
// are drawn with it, and a seeded generator's output can be predicted from enough of it.
// Thread-safe.
int RandomInt(int low, int high);

// The number as "%04d".
std::string FourDigits(int number);

// Case-insensitive ordering for the stores' sorted sets.
struct TTextLessIgnoringCase {
  bool operator()(const std::string& a, const std::string& b) const;
};

}  // namespace varenda::auth

// ---- Rules the stores share; callers hold the store's lock.

namespace varenda::auth {

template <typename TAccount>
Json AccountArrayJson(const std::vector<TAccount>& accounts) {
  Json array = Json::array();
  for (const TAccount& account : accounts)
    array.push_back(account.ToJSON());
  return array;
}

// None for an empty trimmed name; else the first account with that name, ignoring case.
template <typename TAccount>
const TAccount* FindByUsernameIn(const std::vector<TAccount>& accounts,
                                 const std::string& username) {
  const std::string wanted = Trim(username);
  if (wanted.empty())
    return nullptr;
  for (const TAccount& account : accounts) {
    if (SameText(account.Username, wanted))
      return &account;
  }
  return nullptr;
}

// Tokens of these stores compare exactly: untrimmed and case-sensitive.
template <typename TAccount>
const TAccount* FindByTokenIn(const std::vector<TAccount>& accounts, const std::string& token) {
  if (Trim(token).empty())
    return nullptr;
  for (const TAccount& account : accounts) {
    if (account.Active && !account.Token.empty() && account.Token == token)
      return &account;
  }
  return nullptr;
}

// The account the credentials open, or none. The first account with the username decides;
// the password compares exactly.
template <typename TAccount>
TAccount* MatchUsernameIn(std::vector<TAccount>& accounts, const std::string& username,
                          const std::string& password) {
  auto* account = const_cast<TAccount*>(FindByUsernameIn(accounts, username));
  if (account == nullptr || !account->Active || account->Password != password)
    return nullptr;
  return account;
}

// The first active account whose password is exactly the PIN (untrimmed), or none.
template <typename TAccount>
TAccount* MatchPinIn(std::vector<TAccount>& accounts, const std::string& pin) {
  if (Trim(pin).empty())
    return nullptr;
  for (TAccount& account : accounts) {
    if (account.Active && account.Password == pin)
      return &account;
  }
  return nullptr;
}

}  // namespace varenda::auth
