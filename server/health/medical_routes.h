#pragma once
// Students' medical files and certificates. The director and the counsellor's office read
// everything; teachers (their own classes' students), supervisors and the secretariat read the
// part of a file that keeps a student safe, and no certificate. Only the director writes. Every
// answer carries the no-cache headers: health data must not stay in a shared browser's cache.

namespace varenda::store {
class TDataStorage;
}
namespace varenda::school {
class TSchoolDatabase;
}
namespace varenda::http {
class TRouteTable;
}

namespace varenda::health {

struct THealthServices {
  store::TDataStorage& Storage;
  school::TSchoolDatabase& SchoolDb;
};

void AddMedicalRoutes(http::TRouteTable& table, const THealthServices& services);

}  // namespace varenda::health
