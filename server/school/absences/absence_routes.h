#pragma once
// The absences area: student, teacher and supervisor absences (days, months, notices, recording,
// deleting) and the replay of the staged ones.

namespace varenda {
class TClock;
}
namespace varenda::store {
class TAbsenceStaging;
class TAttendanceSheets;
class TAppliedSheets;
}
namespace varenda::http {
class TRouteTable;
}

namespace varenda::school {

class TSchoolDatabase;
class TAbsenceWriter;
class TAbsenceSync;

struct TAbsenceServices {
  TSchoolDatabase& SchoolDb;
  store::TAbsenceStaging& Staging;
  TAbsenceWriter& Writer;
  TAbsenceSync& Sync;
  const TClock& Clock;
  store::TAttendanceSheets& Sheets;
  store::TAppliedSheets& Applied;
};

void AddAbsenceRoutes(http::TRouteTable& table, const TAbsenceServices& services);
void AddStudentAbsenceRoutes(http::TRouteTable& table, const TAbsenceServices& services);
void AddTeacherAbsenceRoutes(http::TRouteTable& table, const TAbsenceServices& services);
void AddSupervisorAbsenceRoutes(http::TRouteTable& table, const TAbsenceServices& services);
void AddSyncRoutes(http::TRouteTable& table, const TAbsenceServices& services);
void AddCompletenessRoutes(http::TRouteTable& table, const TAbsenceServices& services);

}  // namespace varenda::school
