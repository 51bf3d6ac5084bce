#include "http/route_table.h"

namespace varenda::http {

void AddSchoolProfileRoutes(TRouteTable& table) { (void)table; }

}  // namespace varenda::http
