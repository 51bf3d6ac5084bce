/*
 * Drives the imports of parent data through HTTP calls and then reads the student columns back
 * from the school database. There are two routes into those columns. One import writes father,
 * mother and phone straight to the matched students. The other first stores parent accounts in
 * data.db, and a separate push later copies them into columns that are still empty, so accounts
 * must be imported before the push has anything to do.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/json.h"
#include "support/module_harness.h"
#include "support/student_school.h"

namespace varenda::school {
namespace {

using test::StudentColumn;

// 3 and 4 share a name and a birth day in two classes; 5 has its parents filled in already.
std::vector<std::string> ParentsSchool() {
  // Students 1 and 2 have a number but no parents, the twins have no number at all, and 5 is
  // complete. The tests rely on these gaps: NULL marks a column that was not written, and 5 shows
  // what happens to values already there.
  return test::SchoolWithStudents({
      "INSERT INTO tbleleve (ideleve, [اللقب], [الاسم], [date de naissance], classe, "
      "[id_national], peur, meur, responsable, adresse, tel) VALUES "
      "(1, 'بن علي', 'محمد', '2010-03-05', '1م1', '100', NULL, NULL, NULL, NULL, NULL), "
      "(2, 'سعدي', 'أمينة', '2011-01-01', '1م2', '200', NULL, NULL, NULL, NULL, NULL), "
      "(3, 'حداد', 'علي', '2010-06-06', '2م1', NULL, NULL, NULL, NULL, NULL, NULL), "
      "(4, 'حداد', 'علي', '2010-06-06', '2م3', NULL, NULL, NULL, NULL, NULL, NULL), "
      "(5, 'قاسمي', 'ليلى', '2010-02-02', '3م1', '500', 'أحمد', 'فاطمة', 'أحمد', 'وهران', '0555')",
  });
}

class ParentImportsTest : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so one test's writes do not reach the next.
  ParentImportsTest() : FHarness(ParentsSchool()) {}

  // Calls go out as the administrator. A default Json() is sent as the text null, which the routes
  // that need no data accept.
  http::TResponse Post(const std::string& path, const Json& body) {
    return FHarness.Call("POST", path, body.dump(), FHarness.AdminToken());
  }
  // A reply that is not JSON becomes a null value, so a bad reply does not end in reading an empty
  // optional.
  Json Answer(const http::TResponse& response) { return ParseJson(response.Body).value_or(Json()); }
  std::string Column(long long id, const std::string& column) {
    return StudentColumn(FHarness.SchoolDbFile(), id, column);
  }
  // This file is separate from the school database, and its tables exist only after a request has
  // made them.
  void StoreSql(const std::string& sql) { test::ExecuteSql(FHarness.DataDir() / "data.db", {sql}); }

  test::TModuleHarness FHarness;
};

// Fields that are not named stay absent instead of empty, and each value is stored as text, as the
// numbers and dates in the records are.
Json Record(std::initializer_list<std::pair<const char*, const char*>> fields) {
  Json record = Json::object();
  for (const auto& [key, value] : fields)
    record[key] = value;
  return record;
}

TEST_F(ParentImportsTest, ParentsAreMatchedByNumberThenByNameAndWritten) {
  const Json records = Json::array({
      // The number and the birth day agree; the name is spelled otherwise.
      Record({{"matricule", "100"},
              {"nom_eleve", "بنعلي"},
              {"prenom_eleve", "محمد"},
              {"date_naiss", "05/03/2010"},
              {"nom_pere", "عمر"},
              {"nom_mere", "بن سالم"},
              {"prenom_mere", "خديجة"},
              {"tel", "0661"}}),
      // Another student's number: a mismatch, then the file class tells the twins apart.
      Record({{"matricule", "200"},
              {"nom_eleve", "حداد"},
              {"prenom_eleve", "علي"},
              {"date_naiss", "2010/06/06"},
              {"classe", "2م3"},
              {"nom_pere", "يوسف"}}),
      Record({{"nom_eleve", "مجهول"}, {"prenom_eleve", "س"}}),
      // Nothing new for a student whose parents are known.
      Record({{"matricule", "500"}, {"date_naiss", "02/02/2010"}}),
      // A date that names no day stays as text and the import goes on.
      Record({{"nom_eleve", "سعدي"}, {"prenom_eleve", "أمينة"}, {"date_naiss", "31/02/2011"}}),
  });
  const http::TResponse r = Post("/api/students/import-parents", {{"parents", records}});
  ASSERT_EQ(r.Status, 200) << r.Body;
  const Json a = Answer(r);
  // Each record ends in exactly one of updated, already updated or not found: 2 + 1 + 2 = 5. A
  // mismatch is counted beside these. The second record is a mismatch and still updates student 4,
  // and the one with the impossible date is a mismatch and also not found.
  EXPECT_EQ(a["total"], 5);
  EXPECT_EQ(a["updated"], 2);
  EXPECT_EQ(a["already_updated"], 1);
  EXPECT_EQ(a["not_found"], 2);
  EXPECT_EQ(a["mismatch"], 2);
  EXPECT_EQ(a["mismatch_list"][0]["reason"], "تعارض في تاريخ الإزدياد أو الاسم مع رقم التعريف");
  EXPECT_EQ(a["mismatch_list"][1]["file_date_naiss"], "31/02/2011");
  EXPECT_EQ(a["not_found_list"][0]["reason"], "غير مسجل في المؤسسة");

  EXPECT_EQ(Column(1, "peur"), "عمر");
  // The record names no guardian, so the father is entered as the one responsible.
  EXPECT_EQ(Column(1, "responsable"), "عمر");
  // The mother's two names are joined, family name first, into a single column.
  EXPECT_EQ(Column(1, "meur"), "بن سالم خديجة");
  EXPECT_EQ(Column(1, "tel"), "0661");
  EXPECT_EQ(Column(4, "peur"), "يوسف");
  // Student 3 has the same name and birth day as 4, so an untouched father here proves that the
  // class chose between them.
  EXPECT_EQ(Column(3, "peur"), "<null>");
  // The number belongs to student 2: never copied onto 4, and the clash is listed.
  EXPECT_EQ(Column(4, "id_national"), "");
  EXPECT_EQ(Column(2, "id_national"), "200");
  ASSERT_EQ(a["id_conflicts"], 1);
  EXPECT_EQ(a["id_conflict_list"][0]["ideleve"], 4);
  // The record for student 5 brought no phone, and a missing field must not wipe the stored one.
  EXPECT_EQ(Column(5, "tel"), "0555");
}

TEST_F(ParentImportsTest, AStoredNumberStaysAndTooLongTextsAreCutOnALetter) {
  std::string longName;
  for (int i = 0; i < 60; ++i)
    longName += "ع";
  const Json records = Json::array({Record({{"matricule", "999"},
                                            {"nom_eleve", "قاسمي"},
                                            {"prenom_eleve", "ليلى"},
                                            {"date_naiss", "02/02/2010"},
                                            {"nom_pere", longName.c_str()}})});
  // The records are sent as a bare array here and under "parents" in the test above; the route
  // takes both forms.
  const Json a = Answer(Post("/api/students/import-parents", records));
  EXPECT_EQ(a["updated"], 1);
  // No student has the number 999, so the match falls back to name and birth day. The student
  // found that way keeps the number already stored.
  EXPECT_EQ(Column(5, "id_national"), "500");
  // The column holds 50 characters. Each of these letters takes two bytes in UTF-8 and substr
  // counts bytes, so 50 letters are 100 bytes. The name also replaces a father who was already
  // known, unlike the push of stored accounts further down.
  EXPECT_EQ(Column(5, "peur"), longName.substr(0, 50 * 2));
}

TEST_F(ParentImportsTest, AFailureHalfwayWritesNothing) {
  // ABORT undoes just the statement that raised it. The update of student 1, made before it,
  // disappears only if the whole import runs in one transaction that is rolled back.
  test::ExecuteSql(FHarness.SchoolDbFile(),
                   {"CREATE TRIGGER refuse BEFORE UPDATE ON tbleleve WHEN NEW.ideleve = 4 BEGIN "
                    "SELECT RAISE(ABORT, 'disk is full'); END"});
  // The order matters: the record for student 1 has to be written before the refused one, or there
  // would be nothing to undo.
  const Json records = Json::array(
      {Record({{"matricule", "100"}, {"date_naiss", "05/03/2010"}, {"nom_pere", "عمر"}}),
       Record({{"nom_eleve", "حداد"},
               {"prenom_eleve", "علي"},
               {"classe", "2م3"},
               {"date_naiss", "06/06/2010"},
               {"nom_pere", "يوسف"}})});
  const http::TResponse r = Post("/api/students/import-parents", records);
  EXPECT_EQ(r.Status, 500);
  EXPECT_NE(r.Body.find("disk is full"), std::string::npos) << r.Body;
  EXPECT_EQ(Column(1, "peur"), "<null>");
}

TEST_F(ParentImportsTest, ParentAccountsAreFilteredKeptAndPushedIntoEmptyColumns) {
  const Json accounts = Json::array({
      {{"id", 1},
       {"matricule_eleve", "100"},
       {"nom_eleve", "بن علي"},
       {"prenom_eleve", "محمد"},
       {"nom_parent", "بن علي"},
       {"prenom_parent", "عمر"},
       {"lien_parente", "الأب"},
       {"tel", "066123456789"},
       {"adresse", "حي النصر"}},
      {{"id", 2},
       {"matricule_eleve", "100"},
       {"nom_eleve", "بن علي"},
       {"prenom_eleve", "محمد"},
       {"nom_parent", "بن سالم"},
       {"prenom_parent", "خديجة"},
       {"lien_parente", "الأم"},
       {"tel", "077000000000"},
       {"adresse", "حي النصر، عمارة 3"}},
      // The student's own account, and a child of another school.
      {{"id", 3},
       {"matricule_eleve", "100"},
       {"nom_eleve", "بن علي"},
       {"prenom_eleve", "محمد"},
       {"nom_parent", "بن علي"},
       {"prenom_parent", "محمد"},
       {"tel", "0"}},
      {{"id", 4},
       {"matricule_eleve", "999"},
       {"nom_eleve", "غريب"},
       {"prenom_eleve", "س"},
       {"nom_parent", "غريب"},
       {"prenom_parent", "ع"}},
      // Found by name; its parent is already known in the school database.
      {{"id", 5},
       {"nom_eleve", "قاسمي"},
       {"prenom_eleve", "ليلى"},
       {"nom_parent", "قاسمي"},
       {"prenom_parent", "كريم"},
       {"lien_parente", "أب"},
       {"tel", "0999"}},
  });
  const http::TResponse first = Post("/api/students/import-extra-parents", {{"data", accounts}});
  ASSERT_EQ(first.Status, 200) << first.Body;
  Json a = Answer(first);
  EXPECT_EQ(a["total"], 5);
  // Accounts 1, 2 and 5 are kept. Account 3 carries the student's own name as the parent and
  // account 4 belongs to no student here. The same-name count is a part of the excluded ones, not
  // an addition to them.
  EXPECT_EQ(a["filtered"], 3);
  EXPECT_EQ(a["excluded"], 2);
  EXPECT_EQ(a["excluded_same_name"], 1);
  EXPECT_EQ(a["inserted"], 3);
  // The same accounts again update the rows they match.
  a = Answer(Post("/api/students/import-extra-parents", accounts));
  EXPECT_EQ(a["inserted"], 0);
  EXPECT_EQ(a["updated"], 3);

  Json list = Answer(
      FHarness.Call("GET", "/api/students/extra-parents?matricule=100", "", FHarness.AdminToken()));
  ASSERT_EQ(list["count"], 2);
  // The accounts carry no class, so this value comes from the student that the account was matched
  // to.
  EXPECT_EQ(list["data"][0]["classe"], "1م1");
  // The search text also covers the phone, and a limit that is not a number is tolerated instead
  // of refused.
  list = Answer(FHarness.Call("GET", "/api/students/extra-parents?q=0999&limit=x", "",
                              FHarness.AdminToken()));
  EXPECT_EQ(list["count"], 1);

  a = Answer(Post("/api/students/import-extra-to-access", Json()));
  EXPECT_EQ(a["total_students_in_extra"], 1);  // 5's rows carry no number
  EXPECT_EQ(a["updated_students_count"], 1);
  // Two numbers of 12 characters both fit; the newest row comes first.
  EXPECT_EQ(Column(1, "tel"), "077000000000 / 066123456789");
  EXPECT_EQ(Column(1, "adresse"), "حي النصر، عمارة 3");
  // The two rows are used differently. The father is taken from the row with the father's
  // relation, while the address and the one responsible come from the newest row, which is the
  // mother's.
  EXPECT_EQ(Column(1, "peur"), "بن علي عمر");
  EXPECT_EQ(Column(1, "responsable"), "بن سالم خديجة");
  EXPECT_EQ(Column(5, "tel"), "0555");

  // Pushing again fills nothing: nothing is overwritten.
  a = Answer(Post("/api/students/import-extra-to-access", Json()));
  EXPECT_EQ(a["updated_students_count"], 0);

  EXPECT_EQ(Post("/api/students/extra-parents/clear", Json()).Status, 200);
  // After clearing, the push is refused with an error and does not report a success with zero
  // students.
  const http::TResponse empty = Post("/api/students/import-extra-to-access", Json());
  EXPECT_EQ(empty.Status, 400);
  EXPECT_EQ(Answer(empty)["error"], "لا توجد بيانات إضافية محفوظة في قاعدة SQLite للاستيراد");
}

TEST_F(ParentImportsTest, AStoredRowWithoutPhoneMatchesAnAccountWithAnEmptyOne) {
  FHarness.Call("GET", "/api/students/extra-parents", "", FHarness.AdminToken());  // makes data.db
  StoreSql(
      "INSERT INTO tbl_eleve_parents_extra (matricule_eleve, nom_parent, prenom_parent, tel) "
      "VALUES ('100', 'بن علي', 'عمر', NULL)");
  const Json account = {{"matricule_eleve", "100"}, {"nom_eleve", "بن علي"},
                        {"prenom_eleve", "محمد"},   {"nom_parent", "بن علي"},
                        {"prenom_parent", "عمر"},   {"tel", ""}};
  // In SQL, NULL is not equal to an empty text. The comparison has to treat both as no phone, or
  // this account would be inserted beside the stored row.
  const Json a = Answer(Post("/api/students/import-extra-parents", Json::array({account})));
  EXPECT_EQ(a["inserted"], 0);
  EXPECT_EQ(a["updated"], 1);
}

TEST_F(ParentImportsTest, BadBodiesAreRefusedAndWriteNothing) {
  struct TCase {
    const char* Path;
    const char* Body;
    const char* Error;
  };
  // Blank text, broken JSON and JSON without usable records each have their own message. An
  // unknown key or an object where a list belongs counts as having no records.
  const TCase cases[] = {
      {"/api/students/import-parents", "  ", "Empty request body"},
      {"/api/students/import-parents", "{nope", "Invalid JSON format"},
      {"/api/students/import-parents", "[]", "No student records found in JSON"},
      {"/api/students/import-parents", R"({"rows": [{}]})", "No student records found in JSON"},
      {"/api/students/import-extra-parents", "", "Empty request body"},
      {"/api/students/import-extra-parents", "<html>", "Invalid JSON format"},
      {"/api/students/import-extra-parents", R"({"data": {}})", "No records found in JSON"},
  };
  for (const TCase& c : cases) {
    const http::TResponse r = FHarness.Call("POST", c.Path, c.Body, FHarness.AdminToken());
    EXPECT_EQ(r.Status, 400) << c.Path << " " << c.Body;
    EXPECT_NE(r.Body.find(c.Error), std::string::npos) << r.Body;
  }
  EXPECT_EQ(Answer(FHarness.Call("GET", "/api/students/extra-parents", "",
                                 FHarness.AdminToken()))["count"],
            0);
  // An ordinary user is turned away because of the account: this body is neither empty nor
  // malformed, and the answer is 403, not 400.
  EXPECT_EQ(
      FHarness.Call("POST", "/api/students/import-parents", "[{}]", FHarness.UserToken()).Status,
      403);
}

}  // namespace
}  // namespace varenda::school
