/*
 * Drives the repeater and national-number endpoints through a module harness over a seeded school
 * database. A test posts with Post, which uses the admin's token when none is given, parses the
 * reply with Answer and, where stored data matters, reads the database file directly with Column.
 * Googletest builds a new fixture for each test, so every one starts from a newly seeded harness.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/json.h"
#include "support/module_harness.h"
#include "support/student_school.h"

namespace varenda::school {
namespace {

using test::StudentColumn;

// 2 has no national number; 4 and 5 share a name and a birth day.
std::vector<std::string> RepeatersSchool() {
  // The redoublant column holds four forms: 'لا' for 1, NULL for 2, 'نعم' for 3 and 5, and an
  // empty string for 4. The counts expected below rest on them, so changing one row shifts several
  // tests.
  return test::SchoolWithStudents({
      "INSERT INTO tbleleve (ideleve, [اللقب], [الاسم], sex, [date de naissance], classe, "
      "[id_national], redoublant) VALUES "
      "(1, 'بن علي', 'محمد', 'ذكر', '2010-03-05', '1م1', '100', 'لا'), "
      "(2, 'إبراهيمي', 'أمينة', 'أنثى', '2011-01-01', '1م2', NULL, NULL), "
      "(3, 'قاسمي', 'ليلى', 'أنثى', '2010-02-02', '3م1', '300', 'نعم'), "
      "(4, 'حداد', 'علي', 'ذكر', '2010-06-06', '2م1', NULL, ''), "
      "(5, 'حداد', 'علي', 'ذكر', '2010-06-06', '2م3', NULL, 'نعم')",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة]) VALUES (1, 'سعيدي', "
      "'نور', 'رياضيات')",
  });
}

class RepeatersTest : public ::testing::Test {
 protected:
  RepeatersTest() : FHarness(RepeatersSchool()) {}

  http::TResponse Post(const std::string& path, const std::string& body,
                       const std::string& token = "") {
    return FHarness.Call("POST", path, body, token.empty() ? FHarness.AdminToken() : token);
  }
  static Json Answer(const http::TResponse& r) { return ParseJson(r.Body).value_or(Json()); }
  std::string Column(long long id, const std::string& column) {
    return StudentColumn(FHarness.SchoolDbFile(), id, column);
  }

  test::TModuleHarness FHarness;
};

TEST_F(RepeatersTest, ThePreviewSaysWhatWouldChangeForEveryone) {
  // Each row takes another path: 100 finds student 1, who is not marked; 222 is unknown, so the
  // name finds student 2 once the alef forms are treated alike; 300 finds student 3, already
  // marked; 999 finds nobody. Two to update, one already marked and one not found make up the four
  // in the file.
  const Json items = Json::array({
      {{"matricule", "100"}, {"nom", "بن علي"}, {"prenom", "محمد"}, {"classe", "1 م 1"}},
      // No number in the school database; the name is written with another alef.
      {{"matricule", "222"}, {"nom", "ابراهيمي"}, {"prenom", "امينة"}},
      {{"matricule", "300"}, {"nom", "قاسمي"}, {"prenom", "ليلى"}},
      {{"matricule", "999"}, {"nom", "مجهول"}, {"prenom", "س"}},
  });
  const http::TResponse r =
      Post("/api/students/repeaters/preview", Json{{"items", items}}.dump(), FHarness.UserToken());
  ASSERT_EQ(r.Status, 200) << r.Body;
  const Json a = Answer(r);
  EXPECT_EQ(a["total_in_file"], 4);
  EXPECT_EQ(a["db_repeaters_count"], 2);
  EXPECT_EQ(a["to_update_count"], 2);
  EXPECT_EQ(a["already_count"], 1);
  EXPECT_EQ(a["not_found_count"], 1);
  EXPECT_EQ(a["items"][0]["action"], "to_update");
  EXPECT_EQ(a["items"][0]["db_classe"], "1م1");
  EXPECT_EQ(a["items"][1]["ideleve"], 2);
  EXPECT_EQ(a["items"][1]["current_status"], "لا");
  EXPECT_EQ(a["items"][2]["action"], "matched");
  EXPECT_EQ(a["items"][3]["current_status"], "غير مسجل");
  // Students 3 and 5 are marked in the database and the list names only 3, so 5 is left over and
  // would lose its mark.
  ASSERT_EQ(a["db_extra_count"], 1);
  EXPECT_EQ(a["db_extra_items"][0]["ideleve"], 5);
  EXPECT_EQ(a["db_extra_items"][0]["new_status"], "لا");
}

TEST_F(RepeatersTest, AnEmptyListShowsEveryMarkedStudentAsExtra) {
  // A bare array is accepted as well as an object with "items". Nobody is listed, so 3 and 5 are
  // both extra.
  const Json a = Answer(Post("/api/students/repeaters/preview", "[]"));
  EXPECT_EQ(a["to_update_count"], 0);
  EXPECT_EQ(a["db_extra_count"], 2);
}

TEST_F(RepeatersTest, TheWholeSchoolsRepeatersAreTheOfficesOnly) {
  const std::string teacher = FHarness.TeacherToken();
  // With an empty token Post would fall back to the admin, and the 403 below would be asked of the
  // wrong caller.
  ASSERT_FALSE(teacher.empty());
  EXPECT_EQ(Post("/api/students/repeaters/preview", "[]", teacher).Status, 403);
  EXPECT_EQ(FHarness.Call("GET", "/api/students/repeaters/auto-detect", "", teacher).Status, 403);
}

TEST_F(RepeatersTest, ApplyWritesTheChoiceAndCountsTheRowsItFlagged) {
  struct TCase {
    const char* Body;
    long long Updated;
    const char* Flags;  // redoublant of students 1 to 5 after
  };
  // In the first body an empty list still counts as a choice, so everyone is cleared. In the
  // second " 100 " is trimmed and finds student 1, "" is skipped, and the number 2 is taken but
  // the string "4" is not: two rows are flagged and student 4 keeps the empty string, seen as a
  // double space. Without reset_others, 3 and 5 stay marked.
  const TCase cases[] = {
      {R"({"reset_others": true, "matricules": []})", 0, "لا لا لا لا لا"},
      {R"({"matricules": [" 100 ", ""], "ideleves": [2, "4"]})", 2, "نعم نعم نعم  نعم"},
      {R"({"student_ids": [4]})", 1, "لا <null> نعم نعم نعم"},
  };
  for (const TCase& c : cases) {
    // The cases share one database, so the starting flags are put back before each.
    test::ExecuteSql(FHarness.SchoolDbFile(),
                     {"UPDATE tbleleve SET redoublant = 'لا' WHERE ideleve = 1",
                      "UPDATE tbleleve SET redoublant = NULL WHERE ideleve = 2",
                      "UPDATE tbleleve SET redoublant = 'نعم' WHERE ideleve IN (3, 5)",
                      "UPDATE tbleleve SET redoublant = '' WHERE ideleve = 4"});
    const http::TResponse r = Post("/api/students/repeaters/apply", c.Body);
    ASSERT_EQ(r.Status, 200) << c.Body << r.Body;
    EXPECT_EQ(Answer(r)["updated_count"], c.Updated) << c.Body;
    std::vector<std::string> flags;
    for (int id = 1; id <= 5; ++id)
      flags.push_back(Column(id, "redoublant"));
    EXPECT_EQ(Join(flags, " "), c.Flags) << c.Body;
  }
}

TEST_F(RepeatersTest, AFailedApplyChangesNothing) {
  // The trigger aborts any update that reaches student 2. In SQLite, ABORT undoes only the failing
  // statement, so changes made by earlier statements of the request have to be rolled back for 1
  // and 3 to keep their flags.
  test::ExecuteSql(FHarness.SchoolDbFile(),
                   {"CREATE TRIGGER refuse BEFORE UPDATE ON tbleleve WHEN NEW.ideleve = 2 BEGIN "
                    "SELECT RAISE(ABORT, 'locked by the office program'); END"});
  const http::TResponse r =
      Post("/api/students/repeaters/apply", R"({"reset_others": true, "ideleves": [1, 2]})");
  EXPECT_EQ(r.Status, 500);
  EXPECT_EQ(Column(3, "redoublant"), "نعم");
  EXPECT_EQ(Column(1, "redoublant"), "لا");
}

TEST_F(RepeatersTest, NationalNumbersGoToTheirStudentOnly) {
  // Names must match to the letter here, unlike in the preview. The seven rows give two updates
  // (students 2 and 5), one number already held, one not found, two ambiguous and one skipped,
  // which counts only in the total.
  const Json items = Json::array({
      {{"nom", "ابراهيمي"}, {"prenom", "أمينة"}, {"id_national", "222"}},  // no match: alef differs
      {{"nom", "إبراهيمي"},
       {"prenom", "أمينة"},
       {"date_naiss", "01/01/2011"},
       {"id_national", "222"}},
      {{"ideleve", 1}, {"id_national", "100"}},                      // holds it already: no search
      {{"ideleve", 3}, {"id_national", "100"}},                      // 1 holds it
      {{"nom", "حداد"}, {"prenom", "علي"}, {"id_national", "444"}},  // twins, no class
      {{"nom", "حداد"}, {"prenom", "علي"}, {"classe", "2م3"}, {"id_national", "555"}},
      {{"nom", "بن علي"}, {"prenom", "محمد"}},  // no number: skipped
  });
  const http::TResponse r =
      Post("/api/students/import-id-national", Json{{"students", items}}.dump());
  ASSERT_EQ(r.Status, 200) << r.Body;
  const Json a = Answer(r);
  EXPECT_EQ(a["total"], 7);
  EXPECT_EQ(a["updated_count"], 2);
  EXPECT_EQ(a["already_count"], 1);
  EXPECT_EQ(a["not_found_count"], 1);
  ASSERT_EQ(a["ambiguous_count"], 2);
  EXPECT_EQ(a["ambiguous_items"][0]["held_by"], 1);
  // The name alone fits both 4 and 5; in the following row the class 2م3 settles it on 5.
  EXPECT_EQ(a["ambiguous_items"][1]["candidates_count"], 2);
  EXPECT_EQ(Column(2, "id_national"), "222");
  EXPECT_EQ(Column(3, "id_national"), "300");
  EXPECT_EQ(Column(5, "id_national"), "555");
  EXPECT_EQ(Column(4, "id_national"), "<null>");
}

TEST_F(RepeatersTest, TheNewestRepeatersExportIsFound) {
  const std::filesystem::path downloads = FHarness.Dir() / "downloads";
  EXPECT_EQ(Answer(FHarness.Call("GET", "/api/students/repeaters/auto-detect", "",
                                 FHarness.UserToken()))["found"],
            false);
  std::ofstream(downloads / "Liste_Repeaters_2026.CSV", std::ios::binary)
      << "\xEF\xBB\xBFmatricule;nom\n100;بن علي\n";
  // A folder made later, whose name also fits, must not be taken for the newest export.
  std::filesystem::create_directories(downloads / "repeaters_folder.csv");
  const Json a =
      Answer(FHarness.Call("GET", "/api/students/repeaters/auto-detect", "", FHarness.UserToken()));
  ASSERT_EQ(a["found"], true);
  EXPECT_EQ(a["filename"], "Liste_Repeaters_2026.CSV");
  EXPECT_EQ(a["content"], "matricule;nom\n100;بن علي\n");
}

TEST_F(RepeatersTest, BadBodiesAreRefused) {
  struct TCase {
    const char* Path;
    const char* Body;
    const char* Error;
  };
  const TCase cases[] = {
      {"/api/students/repeaters/preview", "", "Empty request body"},
      {"/api/students/repeaters/preview", "csv;text", "Invalid JSON format"},
      {"/api/students/repeaters/preview", R"({"rows": []})", "No repeaters items found"},
      {"/api/students/repeaters/apply", " ", "Empty request body"},
      {"/api/students/repeaters/apply", "[1]", "Invalid JSON object"},
      {"/api/students/repeaters/apply", R"({"reset_others": true})",
       "No matricules or ideleves provided"},
      {"/api/students/import-id-national", "{}", "No student records found in JSON"},
      {"/api/students/import-id-national", "{x", "Invalid JSON format"},
  };
  for (const TCase& c : cases) {
    const http::TResponse r = Post(c.Path, c.Body);
    EXPECT_EQ(r.Status, 400) << c.Path << " " << c.Body;
    EXPECT_NE(r.Body.find(c.Error), std::string::npos) << r.Body;
  }
  // The body with reset_others but no list must be refused before anything is cleared, or student
  // 3 would have lost the mark.
  EXPECT_EQ(Column(3, "redoublant"), "نعم");
}

}  // namespace
}  // namespace varenda::school
