#pragma once
// The entry that starts the tray application when the office user logs on: the value
// "VarendaWebServer" under the user's Run key, holding the executable's path in double quotes.

#include <memory>
#include <string>
#include <string_view>

namespace varenda::platform {

class TStartupEntry {
 public:
  virtual ~TStartupEntry() = default;
  // Whether the entry exists and names the running executable.
  virtual bool IsSet() = 0;
  // False with the system's message when the entry cannot be written or removed.
  virtual bool Set(std::string& error) = 0;
  virtual bool Remove(std::string& error) = 0;
};

// The entry of the running executable. Systems without such an entry refuse every change.
std::unique_ptr<TStartupEntry> CreateStartupEntry();

// What the entry holds for the executable: its path in double quotes.
std::string StartupValueFor(std::string_view exePath);
// Whether a stored value names the executable: surrounding double quotes removed, the path
// compared ignoring case (Windows paths are).
bool StartupValueNames(std::string_view value, std::string_view exePath);

}  // namespace varenda::platform
