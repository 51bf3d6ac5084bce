#pragma once
// The office registers built on the student table: the registration-fee tracking and its batch
// correction, the quick edit of a student's administrative fields, the special lists the
// advisor prints, and the registers of incoming and departed students. Every value that reaches
// a statement is bound.

namespace varenda::store {
class TDataStorage;
}
namespace varenda::http {
class TRouteTable;
}

namespace varenda::school {

struct TRegisterServices {
  // The medical files, which say who has a motor disability.
  store::TDataStorage& Storage;
};

void AddRegisterRoutes(http::TRouteTable& table, const TRegisterServices& services);

// Each part of the area adds its own rows; AddRegisterRoutes calls them in table order.
void AddRegistrationRoutes(http::TRouteTable& table, const TRegisterServices& services);
void AddSpecialListRoutes(http::TRouteTable& table, const TRegisterServices& services);
void AddMovementRoutes(http::TRouteTable& table, const TRegisterServices& services);

}  // namespace varenda::school
