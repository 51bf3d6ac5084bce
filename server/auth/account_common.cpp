#include "auth/account_common.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <random>
#include <stdexcept>

#include "common/files.h"
#include "common/text.h"
#include "platform/crypto.h"

namespace varenda::auth {

TAccountFile ReadAccountFile(const std::filesystem::path& path) {
  TAccountFile file;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    return file;
  const std::optional<std::string> bytes =
      std::filesystem::is_regular_file(path, ec) ? ReadFileBytes(path) : std::nullopt;
  if (!bytes) {
    file.Unreadable = true;
    return file;
  }
  file.Content = ParseJson(*bytes);
  if (!file.Content)
    MoveAside(path);
  return file;
}

void WriteAccountFile(const std::filesystem::path& path, const Json& content) {
  std::string error;
  if (!WriteJsonFile(path, content, 2, error))
    throw std::runtime_error(error);
}

std::optional<bool> ReadFlag(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end())
    return std::nullopt;
  if (it->is_boolean())
    return it->get<bool>();
  return SameText(JsonTextForm(*it), "true");
}

std::optional<int> ReadId(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end())
    return std::nullopt;
  const std::optional<long long> value = JsonInteger(*it);
  if (!value || *value < INT_MIN || *value > INT_MAX)
    return 0;
  return static_cast<int>(*value);
}

std::optional<std::string> ReadText(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end())
    return std::nullopt;
  return JsonTextForm(*it);
}

int RandomInt(int low, int high) {
  static std::mutex lock;
  static std::mt19937 random = [] {
    std::seed_seq::result_type seeds[8];
    if (!platform::SecureRandomBytes(seeds, sizeof seeds)) {
      std::random_device device;
      for (auto& seed : seeds)
        seed = device();
    }
    std::seed_seq sequence(std::begin(seeds), std::end(seeds));
    return std::mt19937(sequence);
  }();
  std::lock_guard guard(lock);
  return std::uniform_int_distribution<int>(low, high)(random);
}

std::string DefaultPin(int n, int multiplier, int addend) {
  const long long value =
      ((static_cast<long long>(n) * multiplier + addend) % 9000 + 9000) % 9000 + 1000;
  char text[8];
  std::snprintf(text, sizeof text, "%04lld", value);
  return text;
}

bool TTextLessIgnoringCase::operator()(const std::string& a, const std::string& b) const {
  return ToLowerAscii(a) < ToLowerAscii(b);
}

}  // namespace varenda::auth
