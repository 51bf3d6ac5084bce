#pragma once
// The request dispatcher: CORS headers, method gating, exact route matching, the route's gate,
// the school database session, and the fallback to the web client's files.
//
// Thread safety: ProcessRequest runs on many request threads at once. The module's state is
// set in the constructor and read-only afterwards; the callbacks it is given must be safe to
// call from any thread.

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "common/write_pause.h"
#include "http/read_slots.h"
#include "http/route_table.h"
#include "http/static_assets.h"

namespace varenda::http {

// Turns a request's token into the caller; an empty or unknown token gives arNone.
using TCallerResolver = std::function<auth::TCaller(const std::string& token)>;
// Opens a new connection to the school database; throws (data::TDbError) when it cannot.
using TSessionOpener = std::function<std::unique_ptr<data::TConnection>()>;

// Guessing tokens counts like guessing passwords: a client that failed too often may present
// none for a while. Both may be left empty.
struct TTokenThrottle {
  // False when the client may not present a token now.
  std::function<bool(const TRequest&)> Allowed;
  // Notes a token that opened nothing.
  std::function<void(const TRequest&)> Refused;
};

// Lists sent as spreadsheets: a GET that Wants one is answered by its list's own route, whose
// answer Convert then replaces by the file. Empty members: no exports.
struct TExportHook {
  std::function<bool(const TRequest&)> Wants;
  std::function<bool(const std::string& path)> Exports;
  // Throws when the file cannot be made.
  std::function<void(const TRequest&, TResponse&)> Convert;
};

struct TModuleOptions {
  std::string BaseAddress;
  TCallerResolver ResolveCaller;
  TTokenThrottle TokenThrottle;
  TSessionOpener OpenSession;
  TStaticFiles StaticFiles;
  // Every routed request runs inside a pass of it, so that a restore can run alone; none: no
  // pause. Must outlive the module.
  TWritePause* Writes = nullptr;
  // Sees every request once it is answered (the audit log); may be empty. Must not throw.
  // edit: what the handler said its edit changed (TRequestContext::NoteEdit).
  std::function<void(const TRequest&, const auth::TCaller&, const TResponse&, const TEditNote& edit)> Audit;
  TExportHook Export;
};

class TSchoolModule {
 public:
  TSchoolModule(TModuleOptions options, TRouteTable routes);

  // Fills the response; never throws.
  void ProcessRequest(const TRequest& request, TResponse& response) const;

  const TRouteTable& Routes() const { return FRoutes; }
  const std::string& BaseAddress() const { return FOptions.BaseAddress; }

 private:
  // caller is who the request's token names, once it is known; edit what its edit changed.
  void Dispatch(const TRequest& request, TResponse& response, auth::TCaller& caller,
                TEditNote& edit) const;
  // False when the client may not present a token now (answered).
  bool ResolveCaller(const TRequest& request, const std::string& method, auth::TCaller& caller,
                     TResponse& response) const;
  void HandleGet(TRequestContext& context) const;
  void HandleExport(TRequestContext& context) const;
  void HandleDatabaseBranch(TRequestContext& context) const;
  void HandlePost(TRequestContext& context) const;
  // False when the gate refused and answered.
  bool PassGate(const TGate& gate, TRequestContext& context) const;
  void RunWithSession(const TRoute& route, TRequestContext& context) const;

  const TModuleOptions FOptions;
  const TRouteTable FRoutes;
  mutable TReadSlots FReadSlots{TReadSlots::ForThisMachine()};
};

// The CORS headers of an answer to one of the server's own pages (own_origins.h), whatever its
// method, path or status; none for any other origin.
void SetCorsHeaders(const TRequest& request, TResponse& response);

// The answer to an exception that escaped a handler.
void SendUnhandledException(TResponse& response, const std::exception& error);

}  // namespace varenda::http
