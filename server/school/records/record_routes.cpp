/*
 * Adds the area's four groups of routes to the table, one after another.
 */
#include "school/records/record_routes.h"

namespace varenda::school {

void AddRecordRoutes(http::TRouteTable& table, const TRecordServices& services) {
  AddSchoolProfileRoutes(table, services);
  AddClassRoutes(table, services);
  AddStudentRoutes(table, services);
  AddStaffRoutes(table, services);
}

}  // namespace varenda::school
