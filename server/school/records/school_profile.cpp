/*
 * Reads the school's profile, its teacher count and simple counts on a query lent by the caller. A
 * reader that opens the query closes it again through TCloseOnExit, so several can run in turn on
 * the same object. Missing or odd values turn into defaults, and the counting functions turn
 * errors into 0, while a failure to read the profile table reaches the caller.
 */
#include "school/records/school_profile.h"

#include <cstdio>

#include "common/text.h"
#include "data/database.h"
#include "school/db/school_catalog.h"

namespace varenda::school {

namespace {

constexpr const char* kDots = "....................";
constexpr const char* kDefaultAfternoon = "13:30";

// Closes the query on every way out of a reader.
class TCloseOnExit {
 public:
  explicit TCloseOnExit(data::TQuery& query) : FQuery(query) {}
  ~TCloseOnExit() { FQuery.Close(); }
  TCloseOnExit(const TCloseOnExit&) = delete;
  TCloseOnExit& operator=(const TCloseOnExit&) = delete;

 private:
  data::TQuery& FQuery;
};

// Stands in for an empty ecole table; unlike a profile read from a row, it has no filiere key.
Json DefaultProfile() {
  Json profile = Json::object();
  profile["name"] = kDots;
  profile["wilaya"] = kDots;
  profile["academic_year"] = "----/----";
  profile["commune"] = kDots;
  profile["phase_prefix"] = "متوسطة";
  profile["type_education"] = 1;
  profile["debut_heur_soir"] = kDefaultAfternoon;
  return profile;
}

std::string AfternoonStart(data::TField* field) {
  if (field == nullptr || field->IsNull())
    return kDefaultAfternoon;
  try {
    const TDateTime value = field->AsDateTime();
    const int hour = value.Hour();
    // Accepts 12:00 to 16:59: a stored 14:00 gives "14:00", while 17:30 or 09:00 gives "13:30".
    if (hour < 12 || hour > 16)
      return kDefaultAfternoon;
    char text[16];
    std::snprintf(text, sizeof text, "%.2d:%.2d", hour, value.Minute());
    return text;
  } catch (const std::exception&) {
    // Some files keep the time as free text ("14h00", "14:00").
    const std::string text = Trim(field->AsString());
    // Length is counted in characters, not bytes: "14h00" has 5 and passes, "14h" has 3 and gives
    // way to the default.
    if (Contains(text, ":") || ToU32(text).size() >= 4)
      return text;
    return kDefaultAfternoon;
  }
}

int TypeEducation(data::TField& field) {
  try {
    return static_cast<int>(field.AsInteger());
  } catch (const std::exception&) {
    // The same value as in DefaultProfile.
    return 1;
  }
}

}  // namespace

Json ReadSchoolProfile(data::TQuery& query, const TSchoolCatalog& catalog) {
  TCloseOnExit closer(query);
  query.Close();
  // Older school databases have no afternoon start column.
  const bool hasAfternoon = catalog.HasColumn("ecole", "debut_heur_soir");
  query.SetSQL(std::string("SELECT [nom], [wilaya], [anne scolaire], [commune], [filiere], "
                           "[type_education]") +
               (hasAfternoon ? ", [debut_heur_soir]" : "") + " FROM ecole");
  query.Open();
  if (query.Eof())
    return DefaultProfile();

  const std::string filiere = query.FieldByName("filiere").AsString();
  Json profile = Json::object();
  profile["name"] = query.FieldByName("nom").AsString();
  profile["wilaya"] = query.FieldByName("wilaya").AsString();
  profile["academic_year"] = query.FieldByName("anne scolaire").AsString();
  profile["commune"] = query.FieldByName("commune").AsString();
  profile["filiere"] = filiere;
  profile["phase_prefix"] = Contains(filiere, "ثانوي") ? "ثانوية" : "متوسطة";
  profile["type_education"] = TypeEducation(query.FieldByName("type_education"));
  // FindField gives null when the column was left out of the SELECT, and AfternoonStart then
  // answers 13:30.
  profile["debut_heur_soir"] = AfternoonStart(query.FindField("debut_heur_soir"));
  return profile;
}

int CountTeachers(data::TQuery& query, const TSchoolCatalog& catalog) {
  if (!catalog.HasTeacherTable())
    return 0;
  return static_cast<int>(ScalarCount(query, "SELECT COUNT(*) FROM " + catalog.TeacherTable()));
}

long long ScalarCount(data::TQuery& query, const std::string& sql) {
  // Built before the try, so the query is closed after the result has been read and after an error
  // too.
  TCloseOnExit closer(query);
  try {
    query.Close();
    query.SetSQL(sql);
    query.Open();
    return query.Eof() ? 0 : query.Fields(0).AsInteger();
  } catch (const std::exception&) {
    return 0;
  }
}

int CountDays(data::TQuery& query, const std::string& table, TDateTime from, TDateTime to) {
  TCloseOnExit closer(query);
  try {
    query.Close();
    query.SetSQL("SELECT dateabsance FROM " + table);
    query.Open();
    int count = 0;
    for (; !query.Eof(); query.Next()) {
      data::TField& field = query.Fields(0);
      if (field.IsNull())
        continue;
      // The time is cut off before comparing, so a row at 23:50 on the 5th counts for the 5th. A
      // date that does not convert throws, and the count so far is given up for 0.
      const TDateTime day = field.AsDateTime().DatePart();
      if (day >= from && day < to)
        ++count;
    }
    return count;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace varenda::school
