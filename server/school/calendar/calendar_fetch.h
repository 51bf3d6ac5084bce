#pragma once
// The calendar of important dates as the maker publishes it. Each address is tried in turn over
// HTTPS (certificate verified, TLS 1.2 or later, time and size limits); a plain HTTP address is
// never tried, since it would hand the school whatever a network in between chose to answer.
// What is fetched stays in memory.
//
// Thread safety: pure apart from the network; any thread may call it.

#include <optional>
#include <string>
#include <vector>

#include "platform/https_get.h"

namespace varenda::config {
struct TServerSettings;
}

namespace varenda::school {

// The addresses to try, in order: the update server's "/important_dates.json", then the web
// site's "/varendaweb/important_dates.json". Empty settings are left out.
std::vector<std::string> CalendarAddresses(const config::TServerSettings& settings);

// Host, port and path of an "https://host[:port]/path" address; false with a reason otherwise.
bool ParseHttpsAddress(const std::string& address, platform::THttpsGetRequest& request,
                       std::string& error);

struct TCalendarFetchOptions {
  std::string CaFile;  // empty: the system's authorities
  int ConnectTimeoutSeconds = 5;
  int ReadTimeoutSeconds = 10;
  size_t MaxBodyBytes = 1024 * 1024;
};

// The first answer that has status 200 and a body of more than 50 characters that parses as
// JSON (UTF-8, or UTF-16 with its mark; the mark is dropped). Nothing when no address gives
// one; failures, when given, receives why each address was passed over.
std::optional<std::string> FetchCalendar(const std::vector<std::string>& addresses,
                                         const TCalendarFetchOptions& options,
                                         std::vector<std::string>* failures = nullptr);

}  // namespace varenda::school
