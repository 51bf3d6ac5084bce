#include "http/route_table.h"

namespace varenda::http {

void AddStudentRoutes(TRouteTable& table) { (void)table; }

}  // namespace varenda::http
