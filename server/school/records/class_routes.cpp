#include "http/route_table.h"

namespace varenda::http {

void AddClassRoutes(TRouteTable& table) { (void)table; }

}  // namespace varenda::http
