#pragma once
// The request dispatcher: CORS headers, method gating, exact route matching, the route's gate,
// the school database session, and the fallback to the web client's files.
//
// Thread safety: ProcessRequest runs on many request threads at once. The module's only state
// is its route table, built in the constructor and read-only afterwards.

#include <string>

#include "http/route_table.h"
#include "http/services.h"

namespace varenda::http {

class TSchoolModule {
 public:
  TSchoolModule(std::string baseAddress, const TServices& services);

  // Fills the response; never throws.
  void ProcessRequest(const TRequest& request, TResponse& response) const;

  const TRouteTable& Routes() const { return FRoutes; }
  const std::string& BaseAddress() const { return FBaseAddress; }

 private:
  void Dispatch(const TRequest& request, TResponse& response) const;
  void HandleGet(TRequestContext& context) const;
  void HandleDatabaseBranch(TRequestContext& context) const;
  void HandlePost(TRequestContext& context) const;
  // False when the gate refused and answered.
  bool PassGate(TGate gate, TRequestContext& context) const;
  void RunWithSession(const TRoute& route, TRequestContext& context) const;

  const std::string FBaseAddress;
  const TServices FServices;
  TRouteTable FRoutes;
};

// The full route table, in table order.
TRouteTable BuildRouteTable();

// The answer to an exception that escaped a handler.
void SendUnhandledException(TResponse& response, const std::exception& error);

}  // namespace varenda::http
