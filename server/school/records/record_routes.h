#pragma once
// The school records area: school profile and statistics, classes and timetables, students,
// and the staff directories.

#include <filesystem>

namespace varenda::http {
class TRouteTable;
}

namespace varenda::school {

class TSchoolDatabase;

// What the routes work with besides the request's own database session.
struct TRecordServices {
  // Folder of the server's own documents (subjects_dict.json, teachers_data.json, ...).
  std::filesystem::path DataDir;
  TSchoolDatabase& SchoolDb;
};

void AddRecordRoutes(http::TRouteTable& table, const TRecordServices& services);

// Each part of the area adds its own rows; AddRecordRoutes calls them in table order.
void AddSchoolProfileRoutes(http::TRouteTable& table, const TRecordServices& services);
void AddClassRoutes(http::TRouteTable& table, const TRecordServices& services);
void AddStudentRoutes(http::TRouteTable& table, const TRecordServices& services);
void AddStaffRoutes(http::TRouteTable& table, const TRecordServices& services);

}  // namespace varenda::school
