#pragma once
// The absences area: student absences (a day, a month, the notices, recording a class sheet,
// deleting one absence).

namespace varenda {
class TClock;
}
namespace varenda::store {
class TAbsenceStaging;
}
namespace varenda::http {
class TRouteTable;
}

namespace varenda::school {

class TSchoolDatabase;
class TAbsenceWriter;

struct TAbsenceServices {
  TSchoolDatabase& SchoolDb;
  store::TAbsenceStaging& Staging;
  TAbsenceWriter& Writer;
  const TClock& Clock;
};

void AddAbsenceRoutes(http::TRouteTable& table, const TAbsenceServices& services);
void AddStudentAbsenceRoutes(http::TRouteTable& table, const TAbsenceServices& services);

}  // namespace varenda::school
