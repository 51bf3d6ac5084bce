/*
 * Answers one HTTP request from start to finish: sets the CORS headers, names the caller from the
 * token, then hands the request to a fixed route, a database route, the spreadsheet path or the
 * web client's files. A route's gate is checked before its handler runs, and the request context
 * carries caller, connection and query to that handler. Exceptions that escape end in
 * ProcessRequest, which turns them into a 500 unless an answer was already sent, then calls the
 * audit hook with whatever caller and edit note were filled in by then.
 */
#include "http/school_module.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "auth/login_throttle.h"
#include "common/text.h"
#include "data/database.h"
#include "http/answers.h"
#include "http/own_origins.h"
#include "platform/diagnostics.h"

namespace varenda::http {

void SetCorsHeaders(const TRequest& request, TResponse& response) {
  // Only the server's own pages may read answers with the user's credentials (and reach it as a
  // private-network address); any other page gets no CORS headers at all.
  const std::string origin = request.Header("Origin");
  if (origin.empty() || !IsOwnOrigin(origin, request.Header("Host"))) return;
  // The origin is echoed because browsers refuse a wildcard once credentials are allowed; Vary
  // keeps a cache from giving one origin's answer to another.
  response.Headers["Access-Control-Allow-Origin"] = origin;
  response.Headers["Vary"] = "Origin";
  response.Headers["Access-Control-Allow-Methods"] = "GET, POST, OPTIONS";
  response.Headers["Access-Control-Allow-Headers"] = "Content-Type, Authorization, X-Requested-With";
  response.Headers["Access-Control-Allow-Private-Network"] = "true";
  response.Headers["Access-Control-Allow-Credentials"] = "true";
}

namespace {

constexpr const char* kNoExport = "لا يوجد تصدير Excel لهذه القائمة";
constexpr const char* kExportFailed = "تعذر إنشاء ملف Excel، أعد المحاولة بعد قليل.";

// A school database session: one connection and one query, freed on every path.
struct TSession {
  // Declared before Query so that it is destroyed after it: members go in reverse order, and the
  // query was created from this connection.
  std::unique_ptr<data::TConnection> Connection;
  std::unique_ptr<data::TQuery> Query;

  void Attach(TRequestContext& context) {
    // The context gets bare pointers, so the session must outlive the handler's run.
    context.Connection = Connection.get();
    context.Query = Query.get();
  }
};

TSession OpenSession(const TSessionOpener& open) {
  TSession session;
  session.Connection = open();
  session.Query = session.Connection->CreateQuery();
  return session;
}

}  // namespace

TSchoolModule::TSchoolModule(TModuleOptions options, TRouteTable routes)
    : FOptions(std::move(options)), FRoutes(std::move(routes)) {}

void SendUnhandledException(TResponse& response, const std::exception& error) {
  const std::string className = platform::TypeNameOf(error);
  std::fprintf(stderr, "Exception on process requesting. %s: %s\n", className.c_str(), error.what());
  // Drops what the handler had set, such as a download name, which would not fit this plain text
  // answer.
  response.Headers.clear();
  response.Send(500, "text/plain",
                "Exception Class: " + className + " \r\nMessage: " + error.what());
}

void TSchoolModule::ProcessRequest(const TRequest& request, TResponse& response) const {
  // Both live outside the try block so that the audit still sees what was known when a handler
  // threw.
  auth::TCaller caller;
  TEditNote edit;
  try {
    Dispatch(request, response, caller, edit);
  } catch (const std::exception& error) {
    if (!response.Sent) SendUnhandledException(response, error);
  } catch (...) {
    if (!response.Sent) SendUnhandledException(response, std::runtime_error("Unknown exception"));
  }
  if (!FOptions.Audit) return;
  try {
    FOptions.Audit(request, caller, response, edit);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "audit: %s\n", error.what());
  }
}

void TSchoolModule::Dispatch(const TRequest& request, TResponse& response, auth::TCaller& caller,
                             TEditNote& edit) const {
  SetCorsHeaders(request, response);
  const std::string method = ToUpperAscii(request.Method);
  // A browser's preflight carries no credentials, so it is answered before the token is looked at
  // and before any gate.
  if (method == "OPTIONS") {
    response.Send(200, "", "");
    return;
  }
  if (!ResolveCaller(request, method, caller, response)) return;
  TRequestContext context{request, response, caller};
  context.Edit = &edit;
  // Must come before the plain GET line, which would otherwise answer with the list itself.
  if (method == "GET" && FOptions.Export.Wants && FOptions.Export.Wants(request)) return HandleExport(context);
  if (method == "GET") return HandleGet(context);
  if (method == "POST") return HandlePost(context);
  SendError(response, "Method Not Allowed", 405);
}

bool TSchoolModule::ResolveCaller(const TRequest& request, const std::string& method,
                                  auth::TCaller& caller, TResponse& response) const {
  const std::string token =
      ExtractToken(request, FRoutes.AcceptsQueryToken(method, request.Path));
  // A missing token is no error here: the caller stays unauthenticated and the route's gate
  // decides. The same holds for a token that names nobody, which is only reported to Refused
  // below.
  if (token.empty() || !FOptions.ResolveCaller) return true;
  const TTokenThrottle& throttle = FOptions.TokenThrottle;
  // Asked before the token is resolved, so a blocked client cannot learn whether its guess was
  // right.
  if (throttle.Allowed && !throttle.Allowed(request)) {
    SendError(response, auth::kTooManyLoginAttempts, 429);
    return false;
  }
  caller = FOptions.ResolveCaller(token);
  if (!caller.IsAuthenticated() && throttle.Refused) throttle.Refused(request);
  return true;
}

bool TSchoolModule::PassGate(const TGate& gate, TRequestContext& context) const {
  int status = 0;
  std::string error;
  if (gate.Admits(context.Caller, status, error)) return true;
  SendError(context.Response, error, status);
  return false;
}

void TSchoolModule::RunWithSession(const TRoute& route, TRequestContext& context) const {
  // Locals are released in reverse order: the session closes first, then the read slot, then the
  // pass, so the pass covers the whole use of the database. A RunsAlone route is given a null
  // pause instead.
  const TWritePause::TPass pass(route.RunsAlone ? nullptr : FOptions.Writes);
  if (!route.Session) return route.Handler(context);
  std::optional<TReadSlots::TSlot> slot;
  // Only GET routes take a slot; a POST opens its session without one.
  if (route.Method == TMethod::Get) slot.emplace(FReadSlots.Take());
  TSession session = OpenSession(FOptions.OpenSession);
  session.Attach(context);
  route.Handler(context);
}

void TSchoolModule::HandleGet(TRequestContext& context) const {
  const std::string& path = context.Request.Path;
  // Fixed routes come first, so /api/version, whose gate is None, needs no login, while other
  // /api/ paths go on to the database branch.
  if (const TRoute* route = FRoutes.FindGetFixed(path)) {
    if (PassGate(route->Gate, context)) RunWithSession(*route, context);
    return;
  }
  if (StartsWith(path, "/api/")) return HandleDatabaseBranch(context);
  FOptions.StaticFiles.Serve(context.Request, context.Response);
}

void TSchoolModule::HandleExport(TRequestContext& context) const {
  // Refused before the list is read, so no query runs for a list that has no export.
  if (!FOptions.Export.Exports || !FOptions.Export.Exports(context.Request.Path)) {
    SendError(context.Response, kNoExport, 404);
    return;
  }
  HandleGet(context);
  // Only a finished 200 is converted; a refusal or an error from the list's route goes out as it
  // is.
  if (!context.Response.Sent || context.Response.Status != 200) return;
  try {
    FOptions.Export.Convert(context.Request, context.Response);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "export %s: %s\n", context.Request.Path.c_str(), error.what());
    // The error must not reach the browser under a download's file name.
    context.Response.Headers.erase("Content-Disposition");
    SendError(context.Response, kExportFailed, 500);
  }
}

void TSchoolModule::HandleDatabaseBranch(TRequestContext& context) const {
  // Checked ahead of the path lookup: a client that is not logged in gets the same refusal for
  // known and unknown paths, and no connection is opened for it.
  if (!PassGate(TGate::Auth(), context)) return;
  // Taken before the school database is opened: a restore may be replacing its file.
  const TWritePause::TPass pass(FOptions.Writes);
  const TReadSlots::TSlot slot = FReadSlots.Take();
  TSession session;
  try {
    // Has its own try block so that a failed opening gets a message different from a failed
    // handler's.
    session = OpenSession(FOptions.OpenSession);
  } catch (const std::exception& error) {
    SendError(context.Response, std::string("Database connection error: ") + error.what(), 500);
    return;
  }
  const TRoute* route = FRoutes.FindGetDb(context.Request.Path);
  if (route == nullptr) {
    SendError(context.Response, "Not Found", 404);
    return;
  }
  if (!PassGate(route->Gate, context)) return;
  session.Attach(context);
  try {
    route->Handler(context);
  } catch (const std::exception& error) {
    if (!context.Response.Sent) SendError(context.Response, error.what(), 500);
  }
}

void TSchoolModule::HandlePost(TRequestContext& context) const {
  const TRoute* route = FRoutes.FindPost(context.Request.Path);
  if (route == nullptr) {
    SendError(context.Response, "Not Found", 404);
    return;
  }
  if (PassGate(route->Gate, context)) RunWithSession(*route, context);
}

}  // namespace varenda::http
