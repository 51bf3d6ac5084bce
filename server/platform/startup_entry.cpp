/*
 * Puts a path in double quotes for the Run value and matches a stored value by dropping every
 * double quote; an empty value never matches.
 */
#include "platform/startup_entry.h"

#include "common/text.h"

namespace varenda::platform {

std::string StartupValueFor(std::string_view exePath) {
  return "\"" + std::string(exePath) + "\"";
}

bool StartupValueNames(std::string_view value, std::string_view exePath) {
  const std::string unquoted = ReplaceAll(value, "\"", "");
  return !unquoted.empty() && SameText(unquoted, exePath);
}

}  // namespace varenda::platform
