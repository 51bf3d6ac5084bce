// Where an absence is kept when the school database or the local store refuses it. A save or a
// delete is answered as done once either of them took it; only when neither did is it an error,
// and the day list shows what was kept.

#include <gtest/gtest.h>

#include "store/absence_staging.h"
#include "support/absence_school.h"
#include "support/module_harness.h"

namespace varenda::school {
namespace {

using test::TModuleHarness;

enum class TKind { Student, Teacher, Supervisor };
enum class TAction { Save, Delete };
// Which step is made to fail: the write to the school database, the write to the local store, the
// marking of a staged record as done, or both writes. CaseName uses these values as indexes into
// its list of names, so the two orders must agree.
enum class TFault { SchoolRefuses, StoreRefuses, MarkFails, BothRefuse };

// Holds what differs between the three kinds, so that one test body serves them all. The two error
// texts are the prefixes expected before the reason in a 500 answer.
struct TKindRoutes {
  const char* Name;
  const char* SchoolTable;
  const char* StagingTable;
  const char* SavePath;
  const char* DeletePath;
  const char* DayPath;
  const char* SaveError;
  const char* DeleteError;
};

// The supervisor case leaves the switch and is returned after it, so every path returns a value.
// The objects are static, so the reference stays valid after the call.
const TKindRoutes& RoutesOf(TKind kind) {
  static const TKindRoutes kStudent{"student",
                                    "absanceleve",
                                    "staging_abs_students",
                                    "/api/absences/students/save",
                                    "/api/absences/students/delete",
                                    "/api/absences/students?date=2026-12-15",
                                    "Save student absence error: ",
                                    "Delete student absence error: "};
  static const TKindRoutes kTeacher{"teacher",
                                    "absancProf",
                                    "staging_abs_teachers",
                                    "/api/absences/teachers/save",
                                    "/api/absences/teachers/delete",
                                    "/api/absences/teachers?date=2026-12-15",
                                    "Save teacher absence error: ",
                                    "Delete teacher absence error: "};
  static const TKindRoutes kSupervisor{"supervisor",
                                       "tbl_abs_mochref",
                                       "staging_abs_supervisors",
                                       "/api/absences/supervisors/save",
                                       "/api/absences/supervisors/delete",
                                       "/api/absences/supervisors?date=2026-12-15",
                                       "Save supervisor absence error: ",
                                       "Delete supervisor absence error: "};
  switch (kind) {
    case TKind::Student:
      return kStudent;
    case TKind::Teacher:
      return kTeacher;
    case TKind::Supervisor:
      break;
  }
  return kSupervisor;
}

// Each body records one absence on 2026-12-15, the day that the DayPath entries ask for, so the
// day list is expected to hold one entry after a save.
std::string SaveBody(TKind kind) {
  switch (kind) {
    case TKind::Student:
      return R"({"date": "2026-12-15", "classe": "1م1", "period": "morning", "absences": [)"
             R"({"ideleve": 1, "nameleve": "بن علي فاطمة", "is_absent": true}]})";
    case TKind::Teacher:
      return R"({"date": "2026-12-15", "id_prof": 4, "name": "بوعلام كريم", "s1": "1م1"})";
    case TKind::Supervisor:
      break;
  }
  return R"({"name_mochref": "داودي سمير", "abs_sabah": true, "la_date": "2026-12-15"})";
}

// Builds a SQLite trigger whose RAISE(ABORT) undoes the statement and reports the given reason as
// its error. The database stays open and readable and refuses just one kind of write, such as
// "BEFORE DELETE ON absancProf". The reason is put between single quotes as it stands, so it must
// not contain one.
std::string Refusal(const std::string& name, const std::string& when, const std::string& table,
                    const std::string& why) {
  return "CREATE TRIGGER " + name + " BEFORE " + when + " ON " + table +
         " BEGIN SELECT RAISE(ABORT, '" + why + "'); END";
}

struct TCase {
  TKind Kind;
  TAction Action;
  TFault Fault;
};

// Gives names such as Save_teacher_MarkFails. GoogleTest needs them unique and made of letters,
// digits and underscores, which is why the kind's plain Name is used and not a path.
std::string CaseName(const ::testing::TestParamInfo<TCase>& info) {
  const TCase& c = info.param;
  static const char* const kFaults[] = {"SchoolRefuses", "StoreRefuses", "MarkFails", "BothRefuse"};
  const std::string kind = RoutesOf(c.Kind).Name;
  return (c.Action == TAction::Save ? "Save_" : "Delete_") + kind + "_" +
         kFaults[static_cast<int>(c.Fault)];
}

class AbsenceKeepingTest : public ::testing::TestWithParam<TCase> {
 protected:
  AbsenceKeepingTest() : FHarness(test::AbsenceSchool()) {
    FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 9, 30));
    // The supervisors' table is made at its first use, before the office program holds it.
    FHarness.Call("GET", "/api/absences/supervisors?date=2026-12-15", "", FHarness.UserToken());
  }

  // Counts through a connection of its own, in the school table itself, so records that are only
  // staged do not enter the number.
  long long SchoolRows(const std::string& table) const {
    auto connection = FHarness.SchoolDb->Open();
    auto q = connection->CreateQuery();
    q->SetSQL("SELECT COUNT(*) FROM " + table);
    q->Open();
    return q->Fields(0).AsInteger();
  }
  // A failed request is recorded by the EXPECT and gives an empty array, so the caller can still
  // take its size.
  Json Day(const TKindRoutes& routes) const {
    const http::TResponse r = FHarness.Call("GET", routes.DayPath, "", FHarness.UserToken());
    EXPECT_EQ(r.Status, 200) << r.Body;
    return r.Status == 200 ? Json::parse(r.Body) : Json::array();
  }

  TModuleHarness FHarness;
};

// Each case prepares its data, installs the refusals, sends one request and then compares four
// things: the answer, the rows in the school table, the pending records and the day list.
TEST_P(AbsenceKeepingTest, AnsweredAsKeptUnlessNothingTookIt) {
  const TCase& c = GetParam();
  const TKindRoutes& routes = RoutesOf(c.Kind);
  const bool save = c.Action == TAction::Save;
  const std::string admin = FHarness.AdminToken();

  std::string body = SaveBody(c.Kind);
  // A delete needs an absence to remove. It is saved while nothing refuses yet, and its id is
  // taken from the day list, as a delete is asked for by id.
  if (!save) {
    ASSERT_EQ(FHarness.Call("POST", routes.SavePath, body, admin).Status, 200);
    const Json day = Day(routes);
    ASSERT_EQ(day.size(), 1u);
    body = R"({"id": )" + std::to_string(day[0]["id"].get<long long>()) + "}";
  }
  // Counted after the preparing save, so the number includes the row that a delete case is to
  // remove.
  const long long rowsBefore = SchoolRows(routes.SchoolTable);

  std::vector<std::string> school;
  std::vector<std::string> store;
  const bool schoolRefuses = c.Fault == TFault::SchoolRefuses || c.Fault == TFault::BothRefuse;
  const bool storeRefuses = c.Fault == TFault::StoreRefuses || c.Fault == TFault::BothRefuse;
  // A save may insert a row or update an existing one, so both are refused; for a delete, refusing
  // DELETE is enough.
  if (schoolRefuses && save) {
    school = {Refusal("held_i", "INSERT", routes.SchoolTable, "locked"),
              Refusal("held_u", "UPDATE", routes.SchoolTable, "locked")};
  } else if (schoolRefuses) {
    school = {Refusal("held_d", "DELETE", routes.SchoolTable, "locked")};
  }
  // A staged delete is a stored record as well, so refusing INSERT and UPDATE blocks both actions.
  // No DELETE trigger is needed on this side.
  if (storeRefuses) {
    store = {Refusal("full_i", "INSERT", routes.StagingTable, "disk full"),
             Refusal("full_u", "UPDATE", routes.StagingTable, "disk full")};
  }
  if (c.Fault == TFault::MarkFails) {
    // The mark of a save sets the record's status; the mark of a delete removes the record.
    store = {Refusal("stuck", save ? "UPDATE OF sync_status" : "DELETE", routes.StagingTable,
                     "store busy")};
  }
  // The triggers go in only now, because earlier they would have stopped the preparing save. An
  // empty list leaves that database as it was.
  test::ExecuteSql(FHarness.SchoolDbFile(), school);
  test::ExecuteSql(FHarness.DataDir() / "data.db", store);

  const http::TResponse r =
      FHarness.Call("POST", save ? routes.SavePath : routes.DeletePath, body, admin);
  // Lets both actions share one expectation: a save adds a row to rowsBefore and a delete takes
  // one away.
  const long long written = save ? 1 : -1;
  const long long pending = FHarness.Services->Staging->PendingCounts().Total();
  const size_t shown = Day(routes).size();
  switch (c.Fault) {
    // Only the local store took it. The day list must show the change already: a staged save
    // appears, and a staged delete hides the row that the school table still holds.
    case TFault::SchoolRefuses:
      EXPECT_EQ(r.Status, 200) << r.Body;
      EXPECT_EQ(SchoolRows(routes.SchoolTable), rowsBefore);
      EXPECT_EQ(pending, 1);
      EXPECT_EQ(shown, save ? 1u : 0u);
      break;
    // The school database took it directly, so nothing may be left for a later replay.
    case TFault::StoreRefuses:
      EXPECT_EQ(r.Status, 200) << r.Body;
      EXPECT_EQ(SchoolRows(routes.SchoolTable), rowsBefore + written);
      EXPECT_EQ(pending, 0);
      EXPECT_EQ(shown, save ? 1u : 0u);
      break;
    case TFault::MarkFails:
      // Written once, and still pending: the replay finds the row by its key, not a new one.
      EXPECT_EQ(r.Status, 200) << r.Body;
      EXPECT_EQ(SchoolRows(routes.SchoolTable), rowsBefore + written);
      EXPECT_EQ(pending, 1);
      // The written row and its pending record must be merged into one entry: a save shows 1, not
      // 2.
      EXPECT_EQ(shown, save ? 1u : 0u);
      break;
    // Nothing changed anywhere, so a save shows no absence and a delete leaves the old one
    // visible. The answer carries the store's reason, "disk full", not the school database's
    // "locked".
    case TFault::BothRefuse:
      EXPECT_EQ(r.Status, 500) << r.Body;
      EXPECT_NE(
          r.Body.find(std::string(save ? routes.SaveError : routes.DeleteError) + "disk full"),
          std::string::npos)
          << r.Body;
      EXPECT_EQ(SchoolRows(routes.SchoolTable), rowsBefore);
      EXPECT_EQ(pending, 0);
      EXPECT_EQ(shown, save ? 0u : 1u);
      break;
  }
}

// Three kinds, two actions and four faults make 24 cases.
std::vector<TCase> AllCases() {
  std::vector<TCase> cases;
  for (TKind kind : {TKind::Student, TKind::Teacher, TKind::Supervisor})
    for (TAction action : {TAction::Save, TAction::Delete})
      for (TFault fault :
           {TFault::SchoolRefuses, TFault::StoreRefuses, TFault::MarkFails, TFault::BothRefuse})
        cases.push_back({kind, action, fault});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Everywhere, AbsenceKeepingTest, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace varenda::school
