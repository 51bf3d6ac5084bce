/*
 * Drives the teacher and supervisor routes through a harness whose database is built from SQL
 * statements given by each test. StaffSchool puts the tables before the test's own rows, Call
 * sends a request as admin, checks the status and parses the answer, and TeacherById picks one
 * teacher out of a list. Several tests write through a save or import route and then read back
 * through the list route, so they check what was stored and not only what the write answered. Two
 * tests also use files in the harness data directory, where the order of calls decides whether a
 * file exists yet.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "common/files.h"
#include "school/records/teacher_import.h"
#include "support/module_harness.h"

namespace varenda::school {
namespace {

using test::TModuleHarness;

// The caller's rows go after the CREATE statements, so an INSERT finds its table as long as the
// list is run from front to back. Columns left out of an INSERT stay NULL, which the tests use to
// provoke default values.
std::vector<std::string> StaffSchool(std::vector<std::string> rows) {
  std::vector<std::string> sql = {
      "CREATE TABLE tblclasse (idclasse INTEGER PRIMARY KEY, codclasse TEXT, classe TEXT, niveau "
      "TEXT)",
      "CREATE TABLE tblmodule (codeclasse TEXT(20), profmodule TEXT(100))",
      "CREATE TABLE tbl_travail (nom TEXT(50), prenom TEXT(50), travail TEXT(100))",
      "CREATE TABLE ecole (nom TEXT, wilaya TEXT, [anne scolaire] TEXT, commune TEXT, filiere "
      "TEXT, type_education "
      "TEXT, debut_heur_soir TEXT)",
      "CREATE TABLE tbl_prof_annex (id_prof LONG, modul11 TEXT)",
      "CREATE TABLE [جدول الأساتذة] ([الرقم] LONG, [اللقب] TEXT(50), [الاسم] TEXT(50), [المادة] "
      "TEXT(50), "
      "[المهنة] TEXT(50), [الحالة] TEXT(50), [رمز الموظف] TEXT(50), [تاريخ الميلاد] DATETIME, "
      "[مكان الميلاد] "
      "TEXT(50), [الجنس] TEXT(50), [تاريخ التنصيب] DATETIME, [تاريخ التوظيف] DATETIME, [رقم "
      "الهاتف] TEXT(50), ccp "
      "TEXT(50), [الدرجة] TEXT(50), [الشهادة] TEXT(50), [صفة التعيين] TEXT(50), [الصفة] TEXT(50), "
      "d_recept "
      "TEXT(50), h_recept TEXT(50), resp_module LONG, num_module DOUBLE, name_tbl_time TEXT(50))",
  };
  sql.insert(sql.end(), rows.begin(), rows.end());
  return sql;
}

Json Call(const TModuleHarness& h, const std::string& method, const std::string& path,
          const std::string& body, int status) {
  // EXPECT_EQ records a wrong status and goes on, so the body is parsed in that case too. An empty
  // body becomes a null Json and is not handed to the parser.
  const http::TResponse r = h.Call(method, path, body, h.AdminToken());
  EXPECT_EQ(r.Status, status) << path << " " << body << " -> " << r.Body;
  return r.Body.empty() ? Json() : Json::parse(r.Body);
}

// Returns a pointer into the given list, so the list must outlive it. An absent id gives nullptr,
// and callers dereference at once, so they may only ask for ids they expect to be present.
const Json* TeacherById(const Json& teachers, long long id) {
  for (const Json& t : teachers)
    if (t["id"] == id)
      return &t;
  return nullptr;
}

// Both day-first and year-first dates are read, with slash, dash or dot, provided the year has
// four digits. Impossible dates are refused and not shifted: 31/02/1980 does not roll into March,
// and 12/13/1980 is not reread as the 13th of December.
TEST(StaffRoutesTest, TeacherDateReadsBothOrders) {
  struct TCase {
    const char* Text;
    const char* Expected;  // empty: NULL
  } cases[] = {
      {"12/05/1980", "1980-05-12"},
      {"1980-5-12", "1980-05-12"},
      {" 1980.05.12 ", "1980-05-12"},
      {"12/05/80", ""},
      {"", ""},
      {"31/02/1980", ""},
      {"12/13/1980", ""},
      {"12/05", ""},
      {"a/05/1980", ""},
  };
  for (const TCase& c : cases) {
    const std::optional<TDateTime> date = ParseTypedDate(c.Text);
    // A failed parse is mapped to an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(date ? FormatDate(*date) : std::string(), c.Expected) << c.Text;
  }
}

TEST(StaffRoutesTest, TeacherListCountsAndDefaults) {
  // Teacher 1 leaves nearly every column NULL to show the defaults, and has blanks around the
  // family name to show trimming. Teachers 2 and 4 share a subject and a rank so that the
  // statistics have something to add up.
  TModuleHarness h(StaffSchool({
      "INSERT INTO ecole (nom, filiere) VALUES ('ثانوية الأمل', 'تعليم ثانوي')",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة], [تاريخ الميلاد]) VALUES "
      "(1, ' علي ', "
      "'أحمد', NULL, '1979-03-04')",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [المادة], [المهنة], num_module) VALUES (2, 'رياضيات', "
      "'مدير', 2.5)",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [المادة]) VALUES (3, 'فيزياء')",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [المادة], [المهنة]) VALUES (4, 'رياضيات', 'مدير')",
  }));
  const Json answer = Call(h, "GET", "/api/teachers", "", 200);
  const Json& first = *TeacherById(answer["teachers"], 1);
  EXPECT_EQ(first["nom"], "علي");
  EXPECT_EQ(first["subject"], "غير محدد");
  // The default rank goes with the kind of school: here filiere is 'تعليم ثانوي' and the secondary
  // rank appears, while the save test has no ecole row and gets the middle school rank.
  EXPECT_EQ(first["rank"], "أستاذ التعليم الثانوي");
  EXPECT_EQ(first["status"], "مستمر");
  EXPECT_EQ(first["status_code"], "أصيل");
  EXPECT_EQ(first["birth_date"], "1979-03-04");
  EXPECT_EQ(first["resp_module"], 0);
  EXPECT_EQ((*TeacherById(answer["teachers"], 2))["num_module"], 2.5);
  // Arrays compare element by element, so the order of the entries is checked along with the
  // counts. Teacher 1 has a NULL subject and is counted under the placeholder.
  EXPECT_EQ(answer["subject_stats"], Json::parse(R"([{"subject": "غير محدد", "count": 1},
      {"subject": "فيزياء", "count": 1}, {"subject": "رياضيات", "count": 2}])"));
  // Teachers 1 and 3 have no stored rank and are counted under the default one, which makes its
  // count 2.
  EXPECT_EQ(answer["rank_stats"], Json::parse(R"([{"rank": "أستاذ التعليم الثانوي", "count": 2},
      {"rank": "مدير", "count": 2}])"));
  EXPECT_EQ(answer["school_info"]["name"], "ثانوية الأمل");
}

// A save without an id adds a teacher and a save with an id changes that one. The names carry
// quotes and SQL text that must come back letter for letter, which holds only if values are bound
// and never pasted into the statement.
TEST(StaffRoutesTest, TeacherSaveBindsValuesAndDates) {
  TModuleHarness h(StaffSchool(
      {"INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم]) VALUES (5, 'قديم', 'اسم')"}));
  Call(h, "POST", "/api/teachers/save", "", 400);
  EXPECT_EQ(Call(h, "POST", "/api/teachers/save", "[1]", 400)["error"], "Invalid JSON payload");
  // Both names are mandatory, so a body with nom alone is refused.
  EXPECT_EQ(Call(h, "POST", "/api/teachers/save", R"({"nom": "x"})", 400)["error"],
            "الاسم واللقب إلزاميان");
  const Json added = Call(
      h, "POST", "/api/teachers/save",
      R"({"nom": "O'Brien", "prenom": "x'); DROP TABLE ecole; --", "birth_date": "12/05/1980"})",
      200);
  // Teacher 5 is the only one seeded, so the new teacher takes the next number, 6.
  EXPECT_EQ(added["id"], 6);
  // The answer repeats the id of the edited teacher. The two-digit year does not make the save
  // fail, and the decimal comma in "1,5" is read as 1.5.
  EXPECT_EQ(
      Call(
          h, "POST", "/api/teachers/save",
          R"({"id": 5, "nom": "جديد", "prenom": "'", "birth_date": "12/05/80", "num_module": "1,5"})",
          200)["id"],
      5);
  // Copied out of the temporary answer, so the references taken from it below stay valid to the
  // end of the test.
  const Json teachers = Call(h, "GET", "/api/teachers", "", 200)["teachers"];
  const Json& fresh = *TeacherById(teachers, 6);
  EXPECT_EQ(fresh["nom"], "O'Brien");
  EXPECT_EQ(fresh["prenom"], "x'); DROP TABLE ecole; --");
  EXPECT_EQ(fresh["birth_date"], "1980-05-12");
  EXPECT_EQ(fresh["rank"], "أستاذ التعليم المتوسط");
  const Json& edited = *TeacherById(teachers, 5);
  EXPECT_EQ(edited["nom"], "جديد");
  EXPECT_EQ(edited["prenom"], "'");
  // A date that cannot be read is listed as empty, and no century is assumed for the year 80.
  EXPECT_EQ(edited["birth_date"], "");
  EXPECT_EQ(edited["num_module"], 1.5);
}

// Traces four elements against a table holding only teacher 3. The first is new and becomes number
// 4. The second has the same matricule 2001 and updates 4. The third has an unknown matricule but
// matches teacher 3 by name, although قاسمى and احمد are spelled differently from the stored قاسمي
// and أحمد. The last matches nobody and becomes number 5.
TEST(StaffRoutesTest, ImportMatchesInsertsAndUpdates) {
  TModuleHarness h(StaffSchool({
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة]) VALUES (3, 'قاسمي', "
      "'أحمد', 'تاريخ')",
  }));
  const std::string body = R"([
    {"matricule": "2001", "nom_ar": "بن عيسى", "prenom_ar": "فاطمة", "matiere": "علوم  طبيعية", "gender": "",
     "date_naissance": "12/05/1980", "lieu_naissance": "ولاية الميلاد: وهران"},
    {"matricule": "2001", "nom_ar": "بن عيسى", "prenom_ar": "فاطمة", "matiere": "علوم  طبيعية",
     "date_naissance": "1980-5-12", "lieu_naissance": "وهران", "mobile": "0555"},
    {"matricule": "1099", "nom_ar": "قاسمى", "prenom_ar": "احمد", "diplomes": [{"mouahil": "ليسانس", "spec": "تاريخ"}]},
    {"nom_ar": "O'Neil", "prenom_ar": "a\"b'c", "matiere": "x'y"}
  ])";
  const Json answer = Call(h, "POST", "/api/teachers/import-json", body, 200);
  // Counts go by element and not by person: teacher 4 adds one to inserted and one to updated.
  EXPECT_EQ(answer["total"], 4);
  EXPECT_EQ(answer["inserted"], 2);
  EXPECT_EQ(answer["updated"], 2);
  EXPECT_EQ(answer["errors"], 0);
  // The details follow the order of the request, so index i here is element i of the body.
  const char* actions[] = {"inserted", "updated", "updated", "inserted"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(answer["details"][i]["action"], actions[i]) << answer["details"][i];
  EXPECT_EQ(answer["details"][2]["id"], 3);

  const Json teachers = Call(h, "GET", "/api/teachers", "", 200)["teachers"];
  const Json& fatima = *TeacherById(teachers, 4);
  // No element states a gender, one even sends it empty, yet the import fills it in for both فاطمة
  // and احمد.
  EXPECT_EQ(fatima["gender"], "أنثى");
  EXPECT_EQ(fatima["birth_place"], "وهران");
  // The doubled blank inside the subject is reduced to one.
  EXPECT_EQ(fatima["subject"], "علوم طبيعية");
  // The phone arrives only with the second element, so it shows that the update reached the
  // teacher inserted just before.
  EXPECT_EQ(fatima["phone"], "0555");
  EXPECT_EQ(fatima["birth_date"], "1980-05-12");
  const Json& ahmed = *TeacherById(teachers, 3);
  EXPECT_EQ(ahmed["national_id"], "1099");
  EXPECT_EQ(ahmed["gender"], "ذكر");
  // The diploma text is built from mouahil with spec in brackets after it.
  EXPECT_EQ(ahmed["diploma"], "ليسانس (تاريخ)");
  // The match tolerates the spelling, but the imported spelling then replaces the stored one.
  EXPECT_EQ(ahmed["nom"], "قاسمى");
  EXPECT_EQ((*TeacherById(teachers, 5))["prenom"], "a\"b'c");
}

// One unusable element must not stop the rest: it gets its own error entry at its own index and
// the import still answers 200.
TEST(StaffRoutesTest, ImportSkipsElementsThatAreNoTeacher) {
  TModuleHarness h(StaffSchool({}));
  const Json answer = Call(h, "POST", "/api/teachers/import-json",
                           R"([1, "x", null, {"nom_ar": "بن علي", "prenom_ar": "سعاد"}, []])", 200);
  EXPECT_EQ(answer["total"], 5);
  EXPECT_EQ(answer["inserted"], 1);
  EXPECT_EQ(answer["errors"], 4);
  // Index 3 is left out because it holds the only object, the teacher that is inserted.
  for (int i : {0, 1, 2, 4}) {
    EXPECT_EQ(answer["details"][i]["action"], "error") << i;
    EXPECT_EQ(answer["details"][i]["error"], kNotATeacher) << i;
  }
  // Shows that the four refused elements left no rows behind.
  EXPECT_EQ(Call(h, "GET", "/api/teachers", "", 200)["teachers"].size(), 1u);
}

// Saves that add teachers at the same moment never share a number.
TEST(StaffRoutesTest, NewTeacherNumbersAreNeverShared) {
  TModuleHarness h(StaffSchool({}));
  std::vector<std::thread> threads;
  std::mutex lock;
  std::vector<long long> numbers;
  // Six threads with five saves each make the 30 numbers expected below.
  for (int t = 0; t < 6; ++t) {
    // t is copied because the loop changes it while the threads run. The rest is captured by
    // reference, so the threads have to be joined before these locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string body = R"({"nom": "ن)" + std::to_string(t) + R"(", "prenom": ")" +
                                 std::to_string(i) + R"("})";
        const http::TResponse r = h.Call("POST", "/api/teachers/save", body, h.AdminToken());
        // Taken only after the call has returned, so the saves themselves can overlap. Locking
        // earlier would run them one by one and the test would prove nothing.
        std::lock_guard guard(lock);
        // A failed save adds no number and shows up later as a count below 30.
        if (r.Status == 200) numbers.push_back(Json::parse(r.Body)["id"].get<long long>());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Checked before the duplicates, so a failed save is not mistaken for a shared number.
  ASSERT_EQ(numbers.size(), 30u);
  // A set drops repeated values, so its size stays at 30 only if every number is different.
  EXPECT_EQ(std::set<long long>(numbers.begin(), numbers.end()).size(), 30u);
}

// The order of the steps matters: the body "{}" is refused while the export file is missing, and
// the same body imports from the file once it has been written.
TEST(StaffRoutesTest, ImportReadsTheExportFile) {
  TModuleHarness h(StaffSchool({}));
  EXPECT_EQ(Call(h, "POST", "/api/teachers/import-json", "{}", 400)["error"],
            "لم يتم العثور على ملف teachers_data.json ولم يُرسل محتوى في الطلب");
  EXPECT_EQ(Call(h, "POST", "/api/teachers/import-json", "nope", 400)["error"],
            "بيانات JSON غير صالحة");
  // The array may sit in an object under "data", but an empty one has its own message, different
  // from the one for a missing file. The export file below uses the key "teachers" instead.
  EXPECT_EQ(Call(h, "POST", "/api/teachers/import-json", R"({"data": []})", 400)["error"],
            "مصفوفة بيانات الأساتذة فارغة أو غير معرّفة");
  EXPECT_EQ(Call(h, "GET", "/api/teachers/extra-data", "", 404)["error"],
            "teachers_data.json not found");
  const std::string file = R"({"teachers": [{"matricule": "1", "nom_ar": "ع", "prenom_ar": "ب"}]})";
  std::string error;
  // Written with a byte order mark, so the import has to get past it before parsing.
  ASSERT_TRUE(WriteUtf8BomFile(h.DataDir() / "teachers_data.json", file, error)) << error;
  const Json answer = Call(h, "POST", "/api/teachers/import-json", "{}", 200);
  EXPECT_EQ(answer["inserted"], 1);
  EXPECT_EQ(answer["details"][0]["id"], 1);
  // Uses the harness directly because the raw bytes are compared, mark included, whereas Call
  // would parse the body.
  const http::TResponse extra = h.Call("GET", "/api/teachers/extra-data", "", h.AdminToken());
  EXPECT_EQ(extra.Status, 200);
  EXPECT_EQ(extra.Body, std::string(kUtf8Bom) + file);
  // The route is for admins: an ordinary user gets 403, and a request without a token gets 401.
  EXPECT_EQ(h.Call("GET", "/api/teachers/extra-data", "", h.UserToken()).Status, 403);
  EXPECT_EQ(h.Call("GET", "/api/teachers/extra-data").Status, 401);
}

TEST(StaffRoutesTest, SupervisorNotesMatchEitherNameOrder) {
  // The columns are nom, prenom and travail. The clerk 'كاتب' is there to be left out, so two
  // supervisors remain in the list.
  TModuleHarness h(StaffSchool({
      "INSERT INTO tbl_travail VALUES ('داودي', 'سمير', 'مشرف التربية')",
      "INSERT INTO tbl_travail VALUES ('رحال', 'هدى', 'كاتب')",
      "INSERT INTO tbl_travail VALUES ('زيان', 'مريم', 'مساعد رئيسي للتربية')",
  }));
  EXPECT_EQ(Call(h, "POST", "/api/supervisors/save", R"({"nom": "x"})", 400)["error"],
            "Data must be a list of supervisors");
  // The saved note has family and first name swapped and a leading blank, and must still be found
  // for داودي سمير.
  Call(
      h, "POST", "/api/supervisors/save",
      R"([{"nom": " سمير", "prenom": "داودي", "classes": "1م1", "student_count": 30, "extra": true}])",
      200);
  const std::string stored = *ReadFileBytes(h.DataDir() / "supervisors_data.json");
  // Pins the layout of the file: a byte order mark, then JSON indented by four spaces.
  EXPECT_TRUE(stored.starts_with(std::string(kUtf8Bom) + "[\n    {")) << stored;
  const Json answer = Call(h, "GET", "/api/supervisors", "", 200);
  ASSERT_EQ(answer["supervisors"].size(), 2u);
  const Json& samir = answer["supervisors"][0];
  // The name is shown as the table has it and not in the swapped order of the note.
  EXPECT_EQ(samir["nom"], "داودي");
  EXPECT_EQ(samir["classes"], "1م1");
  // Sent as the number 30 and given back as text.
  EXPECT_EQ(samir["student_count"], "30");
  // A supervisor without a saved note is still listed, with empty classes.
  EXPECT_EQ(answer["supervisors"][1]["classes"], "");
  EXPECT_TRUE(answer.contains("school_info"));
}

}  // namespace
}  // namespace varenda::school
