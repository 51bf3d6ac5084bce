#include "http/route_table.h"

namespace varenda::http {

void AddStaffRoutes(TRouteTable& table) { (void)table; }

}  // namespace varenda::http
