/*
 * Adds the routes of the three register parts, handing each the same services.
 */
#include "school/registers/register_routes.h"

namespace varenda::school {

void AddRegisterRoutes(http::TRouteTable& table, const TRegisterServices& services) {
  AddRegistrationRoutes(table, services);
  AddMovementRoutes(table, services);
  AddSpecialListRoutes(table, services);
}

}  // namespace varenda::school
