/*
 * Downloads the calendar of important dates over HTTPS from the first address that gives a usable
 * one. CalendarAddresses builds the candidates from the settings, and FetchCalendar tries them in
 * order, splitting each with ParseHttpsAddress and judging the answer with CalendarOf. A failed
 * address adds a reason and the next is tried; no state is kept between calls.
 */
#include "school/calendar/calendar_fetch.h"

#include "common/json.h"
#include "common/text.h"
#include "config/server_config.h"

namespace varenda::school {
namespace {

// The test is "at most", so a text of exactly 50 characters is refused too.
constexpr size_t kShortestCalendar = 50;  // characters; anything shorter is no calendar

// Trailing slashes go, as the path brings its own. A blank setting gives an empty text, which
// CalendarAddresses leaves out.
std::string Joined(const std::string& site, const char* path) {
  std::string base = Trim(site);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base.empty() ? std::string() : base + path;
}

// The calendar text of an answer, or why it is none.
std::optional<std::string> CalendarOf(const platform::THttpsGetResult& answer,
                                      std::string& reason) {
  if (!answer.Ok) {
    reason = answer.Error;
    return std::nullopt;
  }
  if (answer.Status != 200) {
    reason = "status " + std::to_string(answer.Status);
    return std::nullopt;
  }
  // The mark goes before the length is measured and the text parsed, so it is neither counted nor
  // met by the parser.
  std::string text(SkipUtf8Bom(DecodeTextFile(answer.Body)));
  if (Utf8Length(text) <= kShortestCalendar) {
    reason = "answer too short";
    return std::nullopt;
  }
  // Parsed only as a check; the text itself is returned. An error page sent with status 200 stops
  // here.
  if (!ParseJson(text)) {
    reason = "answer is not JSON";
    return std::nullopt;
  }
  return text;
}

}  // namespace

// The update server comes before the web site, and that order is the order of trying.
std::vector<std::string> CalendarAddresses(const config::TServerSettings& settings) {
  std::vector<std::string> addresses;
  for (std::string address : {Joined(settings.CalendarUpdateServer, "/important_dates.json"),
                              Joined(settings.CalendarWebSite, "/varendaweb/important_dates.json")}) {
    if (!address.empty()) addresses.push_back(std::move(address));
  }
  return addresses;
}

bool ParseHttpsAddress(const std::string& address, platform::THttpsGetRequest& request,
                       std::string& error) {
  constexpr std::string_view kScheme = "https://";
  if (address.size() <= kScheme.size() || !SameText(address.substr(0, kScheme.size()), kScheme)) {
    error = "not an https address: " + address;
    return false;
  }
  const std::string rest = address.substr(kScheme.size());
  const size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  request.Path = slash == std::string::npos ? "/" : rest.substr(slash);
  // An IPv6 host has colons of its own, so in brackets the last colon starts a port only right
  // after "]": "[::1]:8443" has port 8443, "[::1]" has none and keeps 443.
  const size_t colon = authority.rfind(':');
  const bool bracketed = !authority.empty() && authority.front() == '[';
  const bool hasPort = colon != std::string::npos && (!bracketed || authority[colon - 1] == ']');
  request.Host = hasPort ? authority.substr(0, colon) : authority;
  request.Port = 443;
  if (hasPort) {
    const std::optional<long long> port = ParseInteger(authority.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535) {
      error = "bad port in: " + address;
      return false;
    }
    request.Port = static_cast<int>(*port);
  }
  // The brackets belong to the address notation, not to the host: "[::1]" becomes "::1".
  if (bracketed && request.Host.size() >= 2) request.Host = request.Host.substr(1, request.Host.size() - 2);
  // An "@" would mean user data before the host, which is not supported.
  if (request.Host.empty() || request.Host.find_first_of(" \t\r\n@") != std::string::npos) {
    error = "bad host in: " + address;
    return false;
  }
  return true;
}

std::optional<std::string> FetchCalendar(const std::vector<std::string>& addresses,
                                         const TCalendarFetchOptions& options,
                                         std::vector<std::string>* failures) {
  for (const std::string& address : addresses) {
    platform::THttpsGetRequest request;
    std::string reason;
    if (ParseHttpsAddress(address, request, reason)) {
      request.CaFile = options.CaFile;
      request.ConnectTimeoutSeconds = options.ConnectTimeoutSeconds;
      request.ReadTimeoutSeconds = options.ReadTimeoutSeconds;
      request.MaxBodyBytes = options.MaxBodyBytes;
      if (std::optional<std::string> calendar = CalendarOf(platform::HttpsGet(request), reason))
        return calendar;
    }
    // Reached both for an address that does not parse and for an unusable answer; on success the
    // function has already returned.
    if (failures != nullptr) failures->push_back(address + ": " + reason);
  }
  return std::nullopt;
}

}  // namespace varenda::school
