/*
 * Answers GET /api/audit, behind the admin gate, with the log entries that match the query's
 * filters. HandleList trims and checks the filters before the store is asked, so a malformed one
 * gets a 400, while a failed read of the log gets a 503. Offset and limit are corrected instead of
 * refused, and the values used go back with the rows so the client can page on.
 */
#include "audit/audit_routes.h"

#include <algorithm>

#include "common/text.h"
#include "export/list_export.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "store/audit_log.h"

namespace varenda::audit {
namespace {

constexpr long long kPageMax = 500;
// A spreadsheet of the log takes every entry the filters find, as far as the count goes.
constexpr long long kExportMax = 10000;
// These are the kinds KindOf in the recorder can give an entry. A new kind must be added here as
// well, or filtering by it is refused with a 400.
constexpr const char* kKinds[] = {"write", "failed", "refused", "login", "login_failed",
                                  "throttled"};

// Checks the shape only, not the calendar: "2024-02-31" passes. The length is tested first, so the
// fixed positions exist.
bool IsDay(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

void HandleList(store::TAuditLog& log, http::TRequestContext& context) {
  const http::TRequest& request = context.Request;
  store::TAuditFilter filter;
  filter.Person = Trim(http::GetQueryParam(request, "person"));
  filter.Day = Trim(http::GetQueryParam(request, "day"));
  filter.Kind = Trim(http::GetQueryParam(request, "kind"));
  filter.Student = Trim(http::GetQueryParam(request, "student"));
  if (!filter.Day.empty() && !IsDay(filter.Day))
    return http::SendError(context.Response, "اليوم غير صالح: استعمل yyyy-mm-dd", 400);
  if (!filter.Kind.empty() && std::find(std::begin(kKinds), std::end(kKinds), filter.Kind) ==
                                  std::end(kKinds))
    return http::SendError(context.Response, "نوع العملية غير معروف", 400);
  if (!filter.Student.empty() && !ParseInteger(filter.Student))
    return http::SendError(context.Response, "رقم التلميذ غير صالح", 400);
  filter.Person = filter.Person.substr(0, 100);
  const auto offset = ParseInteger(http::GetQueryParam(request, "offset"));
  const auto limit = ParseInteger(http::GetQueryParam(request, "limit"));
  // Missing, non-numeric or negative values fall back to offset 0 and limit 100. A limit of 2000
  // becomes 500 for a page but stays 2000 for a spreadsheet.
  filter.Offset = offset && *offset > 0 ? *offset : 0;
  const long long most = exports::WantsSpreadsheet(request) ? kExportMax : kPageMax;
  filter.Limit = limit && *limit > 0 ? std::min(*limit, most) : 100;

  std::vector<store::TAuditEntry> entries;
  long long total = 0;
  std::string error;
  if (!log.Find(filter, entries, total, error))
    return http::SendError(context.Response, "تعذرت قراءة سجل العمليات: " + error, 503);
  Json rows = Json::array();
  for (const store::TAuditEntry& entry : entries) rows.push_back(store::AuditEntryJson(entry));
  // When total reaches the count cap, total_capped tells the client that there may be more entries
  // than the number says.
  http::SendJSON(context.Response, {{"entries", std::move(rows)},
                                    {"total", total},
                                    {"total_capped", total >= store::kAuditCountCap},
                                    {"offset", filter.Offset},
                                    {"limit", filter.Limit}});
}

}  // namespace

void AddAuditRoutes(http::TRouteTable& table, store::TAuditLog& log) {
  // The handler keeps a reference to the log, which must outlive the route table.
  table.Add({http::TMethod::Get, {"/api/audit"}, http::TGetKind::Fixed, http::TGate::Admin(), false,
             [&log](http::TRequestContext& context) { HandleList(log, context); }});
}

}  // namespace varenda::audit
