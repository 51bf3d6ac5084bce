#pragma once
// The demo school: a fictional Algerian middle school written as the SQLite form of the
// school-management program's database (DB3.rar), so the server can run, be shown and be
// tested without a real school's data. Every person in it is invented.
//
// The content depends only on the options: the same scale and reference day always give the
// same file.

#include <filesystem>
#include <string>

#include "common/datetime.h"

namespace varenda::demo {

struct TDemoOptions {
  // Multiplies the classes per level (6 at scale 1), hence the students (about 850) and the
  // teachers (about 45). Values below 1 are taken as 1.
  int Scale = 1;
  // The last school day that has absences; the absence history covers the school days up to
  // it, and the academic year is the one this day falls in.
  TDateTime ReferenceDay = DefaultReferenceDay();
  // School days of absence history: eight weeks by default; benchmarks ask for more.
  int AbsenceSchoolDays = 40;

  // Thursday 2026-12-10, near the end of the first term of 2026/2027.
  static TDateTime DefaultReferenceDay();
};

// Writes the demo school database to dbFile (through a temporary file renamed into place,
// replacing an existing file). False with an error text when it cannot.
bool CreateDemoSchool(const std::filesystem::path& dbFile, int scale, std::string& error);
bool CreateDemoSchool(const std::filesystem::path& dbFile, const TDemoOptions& options,
                      std::string& error);

// Makes dir a ready-to-run server folder: creates it when missing, writes config.json (port
// 8080, no browser, db_dir = <dir>/db as an absolute path) only when it is missing, and
// db/DB3.rar only when it is missing. Running it again keeps what is there.
bool EnsureDemoFolder(const std::filesystem::path& dir, int scale, std::string& error);

}  // namespace varenda::demo
