/*
 * Keeps the routes in one vector and finds them by path through three maps of row numbers: fixed
 * GETs, database GETs and POSTs. Add can move the rows in memory, so a pointer from a lookup holds
 * only until the next Add. A row's gate judges the caller separately and supplies the 401 or 403
 * to answer.
 */
#include "http/route_table.h"

#include <stdexcept>

namespace varenda::http {

TGate TGate::Roles(std::initializer_list<auth::TAuthRole> roles, std::string forbidden) {
  TGate gate(TKind::Roles);
  // Each role sets the bit of its enum value (value 2 sets 4), so values must stay below the width
  // of unsigned.
  for (const auth::TAuthRole role : roles)
    gate.FRoles |= 1u << static_cast<unsigned>(role);
  gate.FForbidden = std::move(forbidden);
  return gate;
}

bool TGate::Admits(const auth::TCaller& caller, int& status, std::string& error) const {
  if (FKind == TKind::None)
    return true;
  // Tested before any role, so a caller without a valid login gets 401 and not 403; status and
  // error are written only on refusal.
  if (!caller.IsAuthenticated()) {
    status = 401;
    error = "Unauthorized";
    return false;
  }
  if (FKind == TKind::Admin && !caller.IsAdmin()) {
    status = 403;
    error = kForbiddenAdmin;
    return false;
  }
  if (FKind == TKind::Roles && (FRoles & (1u << static_cast<unsigned>(caller.Role))) == 0) {
    status = 403;
    error = FForbidden;
    return false;
  }
  return true;
}

void TRouteTable::Index(TIndex& index, const std::string& path, size_t row) {
  if (!index.emplace(path, row).second) {
    throw std::logic_error("Route registered twice: " + path);
  }
}

void TRouteTable::Add(TRoute route) {
  // The number the route will have once it is appended below; all its aliases share it.
  const size_t row = FRoutes.size();
  for (const std::string& path : route.Paths) {
    const bool get = route.Method != TMethod::Post;
    const bool post = route.Method != TMethod::Get;
    if (get) Index(route.Kind == TGetKind::Fixed ? FGetFixed : FGetDb, path, row);
    if (post) Index(FPost, path, row);
  }
  FRoutes.push_back(std::move(route));
}

const TRoute* TRouteTable::Find(const std::vector<TRoute>& routes, const TIndex& index,
                                const std::string& path) {
  const auto it = index.find(path);
  return it == index.end() ? nullptr : &routes[it->second];
}

const TRoute* TRouteTable::FindGetFixed(const std::string& path) const {
  return Find(FRoutes, FGetFixed, path);
}
const TRoute* TRouteTable::FindGetDb(const std::string& path) const {
  return Find(FRoutes, FGetDb, path);
}
const TRoute* TRouteTable::FindPost(const std::string& path) const {
  return Find(FRoutes, FPost, path);
}

// When a path has both a fixed and a database row, the fixed one is marked, and AcceptsQueryToken
// looks in the same order.
void TRouteTable::AllowQueryToken(const std::string& path) {
  const TRoute* route = FindGetFixed(path);
  if (route == nullptr)
    route = FindGetDb(path);
  if (route == nullptr)
    throw std::logic_error("No GET route for a query token: " + path);
  // Find returns a const pointer into FRoutes, so its offset gives the row to change.
  FRoutes[static_cast<size_t>(route - FRoutes.data())].QueryToken = true;
}

bool TRouteTable::AcceptsQueryToken(const std::string& method, const std::string& path) const {
  if (method != "GET")
    return false;
  const TRoute* route = FindGetFixed(path);
  if (route == nullptr)
    route = FindGetDb(path);
  return route != nullptr && route->QueryToken;
}

}  // namespace varenda::http
