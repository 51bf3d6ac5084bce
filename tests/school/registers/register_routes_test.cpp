/*
 * Tests the student register endpoints against a small seeded school: registration fees, the quick
 * edit of a student, the special lists, and the registers of incoming and departed students.
 * Requests go through the harness with the administrator's token unless a test passes another one.
 * Reads are checked in the JSON answer, and writes are mostly read back from the school database
 * itself. The expected names, counts and orders are worked out from the seven rows of
 * RegisterSchool, so a change to one row can shift the results of several tests. GoogleTest builds
 * a new fixture, with its own harness, for each test.
 */
#include <gtest/gtest.h>

#include "support/module_harness.h"
#include "support/student_school.h"

namespace varenda::school {
namespace {

using test::StudentColumn;

// Enrolled: 1 to 5; 6 dropped out, 7 was transferred.
std::vector<std::string> RegisterSchool() {
  // The rows are built to meet or just miss the list rules. Students 1 and 2 share surname, birth
  // date, birth place and peur, which makes them the twins; 1 and 4 share only a first name.
  // Student 3 is mostly NULL, to show how missing values come out. Student 5 has an apostrophe in
  // the surname, doubled here because of SQL quoting. The two students who left keep their exit
  // date in different columns, 6 in d_sortie2 and 7 in [date sortie].
  return test::SchoolWithStudents({
      "INSERT INTO tbleleve (ideleve, [id], [اللقب], [الاسم], classe, niveau, classe_org, "
      "prix_engage, sex, [date de naissance], [lieu de naissance], habitation, redoublant, yatim, "
      "fakir, malade, type_malade, tel, peur, eleve_entre, [date entre], [num ord entre], "
      "last_ecole, iben_kita, refsport) VALUES "
      "(1, 101, 'بن علي', 'أمين', '1م1', '1م', 'ابتدائية النور', 1, 'ذكر', '2013-01-05', 'وهران', "
      "'خارجي', 'لا', 'يتيم الأب', 'نعم', 'نعم', 'داء \"السكري\"', '0555', 'علي', 1, '2026-09-15', "
      "12, 'متوسطة الأمل', 'لا', 0), "
      "(2, 102, 'بن علي', 'ياسين', '1م2', '1م', NULL, 0, 'ذكر', '2013-01-05', 'وهران', "
      "'نصف داخلي', 'نعم', NULL, NULL, 'لا', NULL, '0666', 'علي', 0, NULL, NULL, NULL, 'نعم', 1), "
      "(3, NULL, 'قاسمي', 'سارة', '1م1', '1م', NULL, NULL, 'أنثى', NULL, NULL, 'خارجي', 'لا', '', "
      "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
      "(4, 104, 'حداد', 'أمين', '2م1', '2م', NULL, 2, 'ذكر', '2012-02-02', NULL, 'داخلي', 'لا', "
      "'لا', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
      "(5, 105, 'O''Brien', 'Sam', '1م1', '1م', NULL, 1, 'ذكر', NULL, NULL, NULL, NULL, "
      "'غير يتيم', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
      "INSERT INTO tbleleve (ideleve, [id], [اللقب], [الاسم], classe, type_sortie, d_sortie2, "
      "[date sortie], [num ord sortie], new_ecole, eleve_entre) VALUES "
      "(6, 106, 'زروقي', 'نادية', '2م1', 'انقطاع', '2026-11-02', NULL, 3, NULL, 0), "
      "(7, 107, 'سعدي', 'كمال', '2م1', 'تحويل', NULL, '2026-10-20', 2, 'متوسطة الفتح', NULL)",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة]) VALUES (1, 'حداد', 'سعاد', "
      "'علوم')",
  });
}

class RegisterTest : public ::testing::Test {
 protected:
  http::TResponse Call(const std::string& method, const std::string& target,
                       const std::string& body = "") const {
    return FHarness.Call(method, target, body, FAdmin);
  }
  // EXPECT is used because the ASSERT macros cannot appear in a function that returns a value.
  // After a wrong status the body is therefore still parsed, and the logged target and body tell
  // which request failed.
  Json Ok(const std::string& method, const std::string& target, const std::string& body = "") const {
    const http::TResponse r = Call(method, target, body);
    EXPECT_EQ(r.Status, 200) << target << " " << body << " -> " << r.Body;
    return Json::parse(r.Body);
  }
  // Collects one member from each row in the order of the answer, so comparisons with it check the
  // sorting as well. The member must be present in each row and hold text.
  std::vector<std::string> Names(const std::string& target, const char* member = "prenom") const {
    std::vector<std::string> names;
    for (const Json& e : Ok("GET", target)) names.push_back(e[member]);
    return names;
  }
  // Reads the stored column past the API. A NULL comes back as "<null>", which keeps it apart from
  // an empty text.
  std::string School(long long ideleve, const std::string& column) const {
    return StudentColumn(FHarness.SchoolDbFile(), ideleve, column);
  }

  test::TModuleHarness FHarness{RegisterSchool()};
  // Must stay below FHarness: members are initialized in the order of declaration, and the token
  // is asked from the finished harness.
  std::string FAdmin = FHarness.AdminToken();
};

TEST_F(RegisterTest, GatesOfTheArea) {
  const std::string teacher = FHarness.TeacherToken();
  // Reading needs a login of some kind: no token gives 401, while a teacher is let through.
  for (const char* path : {"/api/students/registration-tracking", "/api/students/custom?filter=twins",
                           "/api/students/movement/incoming", "/api/students/movement/departed"}) {
    EXPECT_EQ(FHarness.Call("GET", path).Status, 401) << path;
    EXPECT_EQ(FHarness.Call("GET", path, "", teacher).Status, 200) << path;
  }
  // Writing needs more than a teacher's token, so the answer is 403 and not 401.
  for (const char* path : {"/api/students/registration-tracking/save", "/api/students/update-basic"})
    EXPECT_EQ(FHarness.Call("POST", path, R"({"ideleve": 1})", teacher).Status, 403) << path;
  // A quick edit that carries only ideleve empties tel when it is carried out, so the old number
  // proves that the refused request did not reach the table.
  EXPECT_EQ(School(1, "tel"), "0555");
}

TEST_F(RegisterTest, TrackingListFiltersWithBoundValues) {
  const Json all = Ok("GET", "/api/students/registration-tracking");
  ASSERT_EQ(all["students"].size(), 5u);
  // Only prix_engage 1 counts as paid, here students 1 and 5. The other three hold 0, NULL and 2,
  // and all go into unpaid_count: 2 of 5 is 40.0 percent.
  EXPECT_EQ(all["stats"], Json::parse(R"({"total_students": 5, "paid_count": 2,
                                          "unpaid_count": 3, "paid_rate": 40.0})"));
  const Json& first = all["students"][0];
  EXPECT_EQ(first, Json::parse(R"({"ideleve": 5, "id": 105, "nom": "O'Brien", "prenom": "Sam",
      "classe": "1م1", "classe_org": "", "prix_engage": 1, "sex": "ذكر", "birth_date": "",
      "habitation": "", "redoublant": ""})"));
  // The list runs by class, then surname, so index 2 is student 3, the last of 1م1. A missing fee
  // stays null in the answer, whereas a missing id becomes 0.
  EXPECT_EQ(all["students"][2]["prix_engage"], nullptr);
  EXPECT_EQ(all["students"][2]["id"], 0);

  struct Case {
    std::string Query;
    std::vector<std::string> Names;
  };
  // Values are percent-encoded UTF-8: %D9%85 is the letter م, so 1%D9%851 reads 1م1. Filters
  // combine: level 1م has students 1, 2, 3 and 5, and PAID, in either case, leaves 5 and 1.
  // Student 4 with fee 2 is missing from the unpaid list although unpaid_count includes it. The
  // last two values decode to x' OR '1'='1; bound as plain text they match no class or level,
  // while pasted into the SQL they would match every row.
  for (const Case& c : std::vector<Case>{
           {"classe=1%D9%851", {"Sam", "أمين", "سارة"}},
           {"niveau=2%D9%85", {"أمين"}},
           {"niveau=1%D9%85&status=PAID", {"Sam", "أمين"}},
           {"status=unpaid", {"سارة", "ياسين"}},
           {"classe=x'%20OR%20'1'%3D'1", {}},
           {"niveau=x'%20OR%20'1'%3D'1", {}},
       }) {
    std::vector<std::string> names;
    // The answer needs a name of its own. Looping directly over Ok(...)["students"] would walk a
    // reference into a temporary that, before C++23, is destroyed before the first pass.
    const Json answer = Ok("GET", "/api/students/registration-tracking?" + c.Query);
    for (const Json& e : answer["students"]) names.push_back(e["prenom"]);
    EXPECT_EQ(names, c.Names) << c.Query;
  }
}

TEST_F(RegisterTest, TrackingSaveSetsFeesAndOrigins) {
  // Three of the seven entries count: students 1, 3 and 4. Number 99 does not exist, 0 is no valid
  // number, 5 brings no field to change and "x" is not an object; they are skipped without failing
  // the batch. Numbers may also come as text, as for student 3.
  EXPECT_EQ(Ok("POST", "/api/students/registration-tracking/save",
               R"([{"ideleve": 1, "prix_engage": 2}, {"ideleve": "3", "prix_engage": "1"},
                   {"ideleve": 4, "classe_org": "ابتدائية 'الفتح'"}, {"ideleve": 99, "prix_engage": 1},
                   {"ideleve": 0, "prix_engage": 1}, {"ideleve": 5}, "x"])")["updated_count"],
            3);
  // A fee of 2 is stored as NULL, not as 2.
  EXPECT_EQ(School(1, "prix_engage"), "<null>");
  EXPECT_EQ(School(3, "prix_engage"), "1");
  EXPECT_EQ(School(4, "classe_org"), "ابتدائية 'الفتح'");
  // Student 4 sent only classe_org, so the fee it already had is left alone.
  EXPECT_EQ(School(4, "prix_engage"), "2");
  // Besides a bare array, the updates may come wrapped in an "updates" member or, as further down,
  // as one single object. An explicit null clears the fee, unlike a fee that is left out.
  EXPECT_EQ(Ok("POST", "/api/students/registration-tracking/save",
               R"({"updates": [{"ideleve": 2, "prix_engage": null, "classe_org": "x"}]})")["updated_count"],
            1);
  EXPECT_EQ(School(2, "prix_engage"), "<null>");
  EXPECT_EQ(Ok("POST", "/api/students/registration-tracking/save",
               R"({"ideleve": 2, "prix_engage": 0})")["updated_count"],
            1);
  EXPECT_EQ(School(2, "prix_engage"), "0");

  struct Case {
    const char* Body;
    const char* Error;
  };
  // A body of blanks counts as empty. Well-formed JSON from which no usable change can be taken,
  // such as an entry with an ideleve alone, is an error and not a success with a count of 0.
  for (const Case& c : std::vector<Case>{{"  ", "Empty body"},
                                         {"[{", "Invalid JSON payload"},
                                         {"[]", "No updates provided"},
                                         {R"([{"ideleve": 1}])", "No updates provided"},
                                         {R"({"updates": 3})", "No updates provided"}}) {
    const http::TResponse r = Call("POST", "/api/students/registration-tracking/save", c.Body);
    EXPECT_EQ(r.Status, 400) << c.Body;
    EXPECT_EQ(Json::parse(r.Body)["error"], c.Error) << c.Body;
  }
}

TEST_F(RegisterTest, QuickEditWritesEveryField) {
  // The quick edit replaces the whole form: what the request leaves out is reset to its default,
  // not kept. Student 1 had id 101, tel 0555 and an entry date, and loses all three. A caller must
  // therefore send every field it wants to keep, unlike with the tracking save.
  EXPECT_EQ(Ok("POST", "/api/students/update-basic", R"({"ideleve": 1})"),
            Json::parse(R"({"success": true, "message": "تم تحديث بيانات التلميذ بنجاح", "ideleve": 1})"));
  for (const auto& [column, value] : std::vector<std::pair<std::string, std::string>>{
           {"id", "<null>"}, {"n_groupe", "<null>"}, {"date entre", "<null>"},
           {"redoublant", "لا"}, {"iben_kita", "لا"}, {"habitation", "خارجي"},
           {"eleve_entre", "0"}, {"refsport", "0"}, {"responsable", ""}, {"tel", ""}})
    EXPECT_EQ(School(1, column), value) << column;

  // Shows the conversions on the way in: matricule goes to the id column and group to n_groupe,
  // outer blanks are trimmed, and the short ن.داخلي is stored as نصف داخلي. The flags eleve_entre
  // and refsport take TRUE or نعم and become 1, while iben_kita and redoublant stay words.
  Ok("POST", "/api/students/update-basic",
     R"({"ideleve": "2", "matricule": " 2207 ", "group": "2", "redoublant": "نعم",
         "habitation": "ن.داخلي", "iben_kita": "نعم", "eleve_entre": "TRUE", "refsport": "نعم",
         "date_entre": "2026-09-14", "responsable": " الأب 'علي' ", "tel": "0777"})");
  for (const auto& [column, value] : std::vector<std::pair<std::string, std::string>>{
           {"id", "2207"}, {"n_groupe", "2"}, {"date entre", "2026-09-14"},
           {"redoublant", "نعم"}, {"iben_kita", "نعم"}, {"habitation", "نصف داخلي"},
           {"eleve_entre", "1"}, {"refsport", "1"}, {"responsable", "الأب 'علي'"}, {"tel", "0777"}})
    EXPECT_EQ(School(2, column), value) << column;
  // A date without leading zeros, or one that is not in the calendar, does not fail the request.
  // It is stored as NULL, and the earlier 2026-09-14 is gone.
  Ok("POST", "/api/students/update-basic", R"({"ideleve": 2, "date_entre": "2024-9-1"})");
  EXPECT_EQ(School(2, "date entre"), "<null>");
  Ok("POST", "/api/students/update-basic", R"({"ideleve": 2, "date_entre": "2024-02-30"})");
  EXPECT_EQ(School(2, "date entre"), "<null>");

  struct Case {
    const char* Body;
    int Status;
    const char* Error;
  };
  // An array is valid JSON but not the object this endpoint needs. The id must be a number as a
  // whole: "1 OR 1=1" is refused and not cut down to 1.
  for (const Case& c : std::vector<Case>{
           {"", 400, "Empty body"},
           {"[1]", 400, "Invalid JSON payload"},
           {R"({"ideleve": "1 OR 1=1"})", 400, "Missing or invalid student ID (ideleve)"},
           {R"({"ideleve": -1})", 400, "Missing or invalid student ID (ideleve)"},
           {R"({"ideleve": 404})", 404, "التلميذ غير موجود"}}) {
    const http::TResponse r = Call("POST", "/api/students/update-basic", c.Body);
    EXPECT_EQ(r.Status, c.Status) << c.Body;
    EXPECT_EQ(Json::parse(r.Body)["error"], c.Error) << c.Body;
  }
}

TEST_F(RegisterTest, SpecialLists) {
  // Not the students marked "لا" or "غير يتيم": the orphan rule of the statistics.
  EXPECT_EQ(Names("/api/students/custom?filter=yatim"), std::vector<std::string>{"أمين"});
  // The meaning of remark depends on the filter: the orphan text here, the illness for chronic, a
  // date for those who came or left, the sibling for twins.
  EXPECT_EQ(Names("/api/students/custom?filter=yatim", "remark"), std::vector<std::string>{"يتيم الأب"});
  const Json chronic = Ok("GET", "/api/students/custom?filter=chronic");
  ASSERT_EQ(chronic.size(), 1u);
  EXPECT_EQ(chronic[0], Json::parse(R"({"prenom": "أمين", "nom": "بن علي", "classe": "1م1",
      "birth_date": "2013-01-05", "redoublant": "لا", "habitation": "خارجي", "sex": "ذكر",
      "birth_place": "وهران", "remark": "داء \"السكري\"", "tel": "0555"})"));
  EXPECT_EQ(Names("/api/students/custom?filter=needy"), std::vector<std::string>{"أمين"});
  EXPECT_EQ(Names("/api/students/custom?filter=exempt"), std::vector<std::string>{"ياسين"});
  EXPECT_EQ(Names("/api/students/custom?filter=sector"), std::vector<std::string>{"ياسين"});
  // Student 2 is the one row that is both a repeater and a half boarder; both conditions must
  // hold.
  EXPECT_EQ(Names("/api/students/custom?filter=repeaters_half_boarders"), std::vector<std::string>{"ياسين"});
  EXPECT_EQ(Names("/api/students/custom?filter=incoming", "remark"), std::vector<std::string>{"2026-09-15"});
  EXPECT_EQ(Names("/api/students/custom?filter=dropouts", "remark"), std::vector<std::string>{"2026-11-02"});
  EXPECT_EQ(Names("/api/students/custom?filter=transferred", "remark"), std::vector<std::string>{"2026-10-20"});
  EXPECT_EQ(Names("/api/students/custom?filter=twins", "remark"),
            (std::vector<std::string>{"توأم مع: ياسين (1م2)", "توأم مع: أمين (1م1)"}));
  // Two students named أمين, of unrelated families.
  for (const char* filter : {"same_name", "same_fullname&fuzzy=1", "duplicate_names&fuzzy=true"})
    EXPECT_EQ(Ok("GET", std::string("/api/students/custom?filter=") + filter), Json::array()) << filter;

  // A missing or unknown filter is an error, so that a misspelt name can be told from a list that
  // has no students.
  EXPECT_EQ(Call("GET", "/api/students/custom").Status, 400);
  EXPECT_EQ(Json::parse(Call("GET", "/api/students/custom").Body)["error"], "Missing 'filter' parameter");
  EXPECT_EQ(Json::parse(Call("GET", "/api/students/custom?filter=x'--").Body)["error"], "Invalid filter type");
}

// The disability list is the students whose medical file marks a motor disability.
TEST_F(RegisterTest, MedicalRowsFeedTheDisabilityList) {
  EXPECT_EQ(Ok("GET", "/api/students/custom?filter=motor_disability"), Json::array());
  // The flag is accepted as true or as 1. Student 3 has only a chronic disease and must stay off
  // the list.
  for (const char* body : {R"({"ideleve": 2, "has_motor_disability": true, "motor_disability_type": "شلل"})",
                           R"({"ideleve": 4, "has_motor_disability": 1})",
                           R"({"ideleve": 3, "has_chronic_disease": 1})",
                           R"({"ideleve": 6, "has_motor_disability": 1})"})
    Ok("POST", "/api/medical/save", body);
  const Json list = Ok("GET", "/api/students/custom?filter=handicap");
  ASSERT_EQ(list.size(), 2u);  // the dropout is not enrolled
  EXPECT_EQ(list[0]["prenom"], "ياسين");
  EXPECT_EQ(list[0]["tel"], "0666");
  // The remark stays empty even though a disability type was saved for this student.
  EXPECT_EQ(list[0]["remark"], "");
  EXPECT_EQ(list[1]["prenom"], "أمين");
  EXPECT_EQ(list[1]["classe"], "2م1");
}

TEST_F(RegisterTest, IncomingAndDepartedRegisters) {
  const Json incoming = Ok("GET", "/api/students/movement/incoming");
  ASSERT_EQ(incoming.size(), 1u);
  // Both id and num_ord_entre are text in this register, while the tracking list gives id as a
  // number. Only student 1 has eleve_entre 1; 0 and NULL both keep a student out.
  EXPECT_EQ(incoming[0], Json::parse(R"({"ideleve": 1, "id": "101", "num_ord_entre": "12",
      "nom": "بن علي", "prenom": "أمين", "classe": "1م1", "habitation": "خارجي",
      "date_entre": "2026-09-15", "birth_date": "2013-01-05", "birth_place": "وهران", "sex": "ذكر",
      "last_ecole": "متوسطة الأمل", "id_national": ""})"));
  const Json departed = Ok("GET", "/api/students/movement/departed");
  ASSERT_EQ(departed.size(), 2u);
  EXPECT_EQ(departed[0]["prenom"], "كمال");
  // One exit_date member serves both exit columns: this value comes from [date sortie], the one of
  // student 6 below from d_sortie2. The earlier exit comes first.
  EXPECT_EQ(departed[0]["exit_date"], "2026-10-20");
  EXPECT_EQ(departed[0]["new_ecole"], "متوسطة الفتح");
  EXPECT_EQ(departed[1]["exit_date"], "2026-11-02");
  EXPECT_EQ(departed[1]["type_sortie"], "انقطاع");
}

}  // namespace
}  // namespace varenda::school
