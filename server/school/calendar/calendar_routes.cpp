// Custom groups and important dates: stored as the dashboard sends them, answered as stored.

#include "school/calendar/calendar_routes.h"

#include <optional>

#include "common/files.h"
#include "common/text.h"
#include "config/server_config.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/calendar/calendar_fetch.h"

namespace varenda::school {
namespace {

using http::SendError;
using http::TRequestContext;

constexpr const char* kGroupsFile = "sectors_data.json";
// Only ever read here: HandleGroupsSave writes kGroupsFile, so the older file stays as it was.
constexpr const char* kLegacyGroupsFile = "custom_groups_data.json";
constexpr const char* kDatesFile = "important_dates.json";

// The document's text (byte-order mark dropped); nothing when the file is missing, unreadable
// or blank.
std::optional<std::string> ReadDocument(const std::filesystem::path& file) {
  // A missing, unreadable or blank file gives the same empty result, so each caller needs just one
  // fallback. Trim serves only the blank test; the text goes back with its own spacing.
  if (!FileExists(file)) return std::nullopt;
  const std::optional<std::string> bytes = ReadFileBytes(file);
  if (!bytes) return std::nullopt;
  std::string text(SkipUtf8Bom(DecodeTextFile(*bytes)));
  if (Trim(text).empty()) return std::nullopt;
  return text;
}

void SendText(TRequestContext& ctx, std::string text) {
  ctx.Response.Send(200, "application/json; charset=utf-8", std::move(text));
}

// Shared by both saves. A blank body is refused with 400 before the file is touched, so an empty
// post cannot wipe the stored document; a failed write answers 500 with the caller's prefix and
// the reason.
void SaveDocument(TRequestContext& ctx, const std::filesystem::path& file,
                  const char* failurePrefix) {
  if (Trim(ctx.Request.Body).empty()) return SendError(ctx.Response, "Empty body", 400);
  std::string error;
  if (!WriteUtf8BomFile(file, SkipUtf8Bom(ctx.Request.Body), error))
    return SendError(ctx.Response, failurePrefix + error, 500);
  http::SendSuccess(ctx.Response);
}

// Shared by HandleDates and the fallback of HandleDatesFetch, so both give the same answer. With
// nothing stored that is an empty object, where HandleGroups answers an empty array.
std::string StoredDates(const TCalendarServices& services) {
  return ReadDocument(services.DataDir / kDatesFile).value_or("{}");
}

void HandleGroups(const TCalendarServices& services, TRequestContext& ctx) {
  std::optional<std::string> text = ReadDocument(services.DataDir / kGroupsFile);
  // The older file is also consulted when the newer one is blank or unreadable, not just when it
  // is missing.
  if (!text) text = ReadDocument(services.DataDir / kLegacyGroupsFile);
  SendText(ctx, text.value_or("[]"));
}

void HandleGroupsSave(const TCalendarServices& services, TRequestContext& ctx) {
  SaveDocument(ctx, services.DataDir / kGroupsFile, "Error saving custom groups: ");
}

void HandleDates(const TCalendarServices& services, TRequestContext& ctx) {
  SendText(ctx, StoredDates(services));
}

void HandleDatesSave(const TCalendarServices& services, TRequestContext& ctx) {
  SaveDocument(ctx, services.DataDir / kDatesFile, "Error saving important dates: ");
}

// Never fails: without the maker's sites the stored calendar is the answer.
void HandleDatesFetch(const TCalendarServices& services, TRequestContext& ctx) {
  // The other limits keep their defaults: 5 seconds to connect, 10 to read and 1 MiB of body. The
  // request waits while the addresses are tried.
  TCalendarFetchOptions options;
  options.CaFile = services.CaFile;
  const std::optional<std::string> fetched =
      FetchCalendar(CalendarAddresses(services.Config.Settings()), options);
  // A blank text or a bare "{}" counts as no calendar, so it does not hide the stored dates. A
  // fetched calendar is only answered, not written; it is kept once it is posted to the save
  // route.
  if (!fetched || Trim(*fetched).empty() || *fetched == "{}")
    return SendText(ctx, StoredDates(services));
  SendText(ctx, *fetched);
}

}  // namespace

void AddCalendarRoutes(http::TRouteTable& table, const TCalendarServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // Takes plain function pointers, so a handler must have exactly this signature and reaches the
  // services through Bind. Reads pass the Auth gate; saves pass Admin, since they replace the
  // document for everyone.
  const auto add = [&](TMethod method, const char* path, TGate gate,
                       void (*handler)(const TCalendarServices&, TRequestContext&)) {
    table.Add({method, {path}, TGetKind::Fixed, std::move(gate), false, Bind(services, handler)});
  };
  add(TMethod::Get, "/api/custom-groups", TGate::Auth(), HandleGroups);
  add(TMethod::Get, "/api/important-dates", TGate::Auth(), HandleDates);
  add(TMethod::Get, "/api/important-dates/fetch-lumarel", TGate::Auth(), HandleDatesFetch);
  add(TMethod::Post, "/api/custom-groups/save", TGate::Admin(), HandleGroupsSave);
  add(TMethod::Post, "/api/important-dates/save", TGate::Admin(), HandleDatesSave);
}

}  // namespace varenda::school
