/*
 * Drives the medical file and certificate routes through a module harness and checks both the HTTP
 * answers and the values that reach the school database. Every test gets a fresh fixture, whose
 * harness starts from two students, one teacher, two classes and two staff rows. Requests go out
 * through Get or Post; GetOk and PostOk also expect status 200 and a Cache-Control header, then
 * hand back the parsed body. Student columns are read straight from the school database file,
 * while medical files and certificates are mostly read back through the routes. Role access,
 * upload size and the detection of file types are covered too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/base64.h"
#include "health/medical_store.h"
#include "store/data_storage.h"
#include "support/module_harness.h"
#include "support/student_school.h"

namespace varenda::health {
namespace {

using test::StudentColumn;

// The two students are opposites on purpose of the tests: 1001 has every health and contact column
// filled, 1002 leaves birth date, blood group, phone and contact NULL. tblclasse pairs a class
// code with its name, which the role test needs, because teachers are assigned by code while
// students and medical files carry the name.
std::vector<std::string> HealthSchool() {
  return test::SchoolWithStudents({
      "INSERT INTO tbleleve (ideleve, [id], [اللقب], [الاسم], classe, [date de naissance], "
      "groupage, malade, type_malade, tel, responsable) VALUES "
      "(1, 1001, 'بن علي', 'فاطمة', 'أولى 1', '2012-05-01', 'O+', 'نعم', 'الربو', '0555', 'الأب'), "
      "(2, 1002, 'قاسمي', 'مصطفى', 'أولى 2', NULL, NULL, 'لا', NULL, NULL, NULL)",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة]) VALUES (1, 'حداد', 'سعاد', "
      "'علوم')",
      "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('1م1', 'أولى 1', 'أولى'), "
      "('1م2', 'أولى 2', 'أولى')",
      "INSERT INTO tbl_travail VALUES ('قاسمي', 'نادية', 'مشرف التربية'), ('سالمي', 'ليلى', 'كاتبة')",
  });
}

class MedicalTest : public ::testing::Test {
 protected:
  // An empty token stands for a request without a login; the harness takes it as the last argument
  // of Call.
  http::TResponse Get(const std::string& target, const std::string& token) const {
    return FHarness.Call("GET", target, "", token);
  }
  http::TResponse Post(const std::string& target, const std::string& body) const {
    return FHarness.Call("POST", target, body, FAdmin);
  }
  // The checks are EXPECT, since ASSERT cannot be used in a function that returns a value. After a
  // wrong status the body is therefore still parsed, and the message printed before that shows the
  // target and the raw answer.
  Json GetOk(const std::string& target) const {
    const http::TResponse r = Get(target, FAdmin);
    EXPECT_EQ(r.Status, 200) << target << " -> " << r.Body;
    EXPECT_EQ(r.Headers.count("Cache-Control"), 1u) << target;
    return Json::parse(r.Body);
  }
  Json PostOk(const std::string& target, const std::string& body) const {
    const http::TResponse r = Post(target, body);
    EXPECT_EQ(r.Status, 200) << target << " " << body.substr(0, 200) << " -> " << r.Body;
    EXPECT_EQ(r.Headers.count("Cache-Control"), 1u) << target;
    return Json::parse(r.Body);
  }
  // Bypasses the routes and reads one tbleleve column from the database file, so a test sees what
  // was really written. A NULL column comes back as the text "<null>", as the write-back test
  // expects.
  std::string School(long long ideleve, const std::string& column) const {
    return StudentColumn(FHarness.SchoolDbFile(), ideleve, column);
  }

  // Must stay declared before FAdmin: members are initialized in declaration order, and the admin
  // token is obtained from this harness.
  test::TModuleHarness FHarness{HealthSchool()};
  std::string FAdmin = FHarness.AdminToken();
};

// Without a login every route answers 401. For a logged-in teacher the reads are only checked to
// differ from 401, because some of them may still be refused with 403 for the role, whereas each
// write must give exactly 403. The list is empty at the end, which shows that the refused saves,
// sent with a usable student id, stored nothing.
TEST_F(MedicalTest, ReadsNeedALoginWritesTheDirector) {
  const std::string teacher = FHarness.TeacherToken();
  for (const char* path : {"/api/medical/student?ideleve=1", "/api/medical/list",
                           "/api/medical/summary", "/api/medical/certificates?ideleve=1",
                           "/api/medical/certificates/file?id=1"}) {
    EXPECT_EQ(Get(path, "").Status, 401) << path;
    EXPECT_NE(Get(path, teacher).Status, 401) << path;
  }
  for (const char* path : {"/api/medical/save", "/api/medical/certificates/save",
                           "/api/medical/certificates/delete?id=1"}) {
    EXPECT_EQ(FHarness.Call("POST", path, R"({"ideleve": 1})", "").Status, 401) << path;
    EXPECT_EQ(FHarness.Call("POST", path, R"({"ideleve": 1})", teacher).Status, 403) << path;
  }
  EXPECT_EQ(GetOk("/api/medical/list"), Json::array());
}

// With no medical file saved, the answer is put together from tbleleve and marked exists = false.
// The text in malade becomes 1 or 0, groupage becomes blood_type, tel and responsable become the
// emergency contact, and the id column becomes matricule.
TEST_F(MedicalTest, StudentWithoutFileIsShownFromTheSchoolDatabase) {
  const Json medical = GetOk("/api/medical/student?ideleve=1");
  EXPECT_EQ(medical["exists"], false);
  EXPECT_EQ(medical["has_chronic_disease"], 1);
  EXPECT_EQ(medical["chronic_disease_type"], "الربو");
  EXPECT_EQ(medical["nom"], "بن علي");
  EXPECT_EQ(medical["prenom"], "فاطمة");
  EXPECT_EQ(medical["classe"], "أولى 1");
  EXPECT_EQ(medical["matricule"], "1001");
  EXPECT_EQ(medical["birth_date"], "2012-05-01");
  EXPECT_EQ(medical["blood_type"], "O+");
  EXPECT_EQ(medical["emergency_contact_phone"], "0555");
  EXPECT_EQ(medical["emergency_contact_name"], "الأب");

  // A NULL birth date leaves the member out altogether instead of sending null or an empty text,
  // so clients have to test for its presence.
  const Json other = GetOk("/api/medical/student?ideleve=2");
  EXPECT_EQ(other["has_chronic_disease"], 0);
  EXPECT_EQ(other.count("birth_date"), 0u);
  // A student the school database does not know keeps the empty file.
  EXPECT_EQ(GetOk("/api/medical/student?ideleve=99")["exists"], false);
  // The id must be a positive whole number. Zero, negatives, letters and a number followed by more
  // text (the last one decodes to "1 OR 1=1") all give 400, unlike the well-formed but unknown 99
  // above, which gives 200.
  for (const char* bad : {"0", "-3", "x", "1%20OR%201=1"})
    EXPECT_EQ(Get(std::string("/api/medical/student?ideleve=") + bad, FAdmin).Status, 400) << bad;
}

TEST_F(MedicalTest, SavesWriteBackBoundValues) {
  // A disease name with quotes, and a blood type that would end a literal.
  const std::string disease = R"(داء 'كرون' و "الربو")";
  // The body mixes the forms a client may send: the id as text, one flag as a boolean, the other
  // as the text "1", and a name with blanks around it. The save has to turn them into a number, 1,
  // 1 and a trimmed name.
  Json body = {{"ideleve", "2"},         {"nom", " قاسمي "},
               {"prenom", "مصطفى"},      {"classe", "أولى 2"},
               {"blood_type", "A+', malade = 'x"}, {"has_chronic_disease", true},
               {"chronic_disease_type", disease},  {"has_motor_disability", "1"},
               {"motor_disability_type", "شلل"}};
  EXPECT_EQ(PostOk("/api/medical/save", body.dump())["message"], "تم حفظ الملف الطبي والتوصيات بنجاح");
  // Saving a medical file also updates the student's row in the school database. The quotes must
  // arrive as plain data: groupage holds the whole text, malade holds the normal word and not x,
  // and the row of student 1 keeps its value.
  EXPECT_EQ(School(2, "malade"), "نعم");
  EXPECT_EQ(School(2, "type_malade"), disease);
  EXPECT_EQ(School(2, "groupage"), "A+', malade = 'x");
  EXPECT_EQ(School(1, "malade"), "نعم");

  Json stored = GetOk("/api/medical/student?ideleve=2");
  EXPECT_EQ(stored["exists"], true);
  EXPECT_EQ(stored["nom"], "قاسمي");
  EXPECT_EQ(stored["chronic_disease_type"], disease);
  EXPECT_EQ(stored["has_motor_disability"], 1);
  // Kept to show below that a second save for the same student updates the existing file instead
  // of adding another.
  const long long id = stored["id"];

  // The body still carries the disease name, yet with the flag off type_malade is set to NULL. An
  // empty blood type, on the other hand, leaves groupage as it was, so a blank form field does not
  // wipe the school's value. A member missing from the body is stored as empty text, not kept from
  // the earlier save.
  body["has_chronic_disease"] = false;
  body["blood_type"] = "";
  body.erase("motor_disability_type");
  PostOk("/api/medical/save", body.dump());
  EXPECT_EQ(School(2, "malade"), "لا");
  EXPECT_EQ(School(2, "type_malade"), "<null>");
  EXPECT_EQ(School(2, "groupage"), "A+', malade = 'x");
  stored = GetOk("/api/medical/student?ideleve=2");
  EXPECT_EQ(stored["id"], id);
  EXPECT_EQ(stored["motor_disability_type"], "");

  // The summary follows the second save: the chronic flag is off, so its list is empty, and
  // student 2 remains in the motor list with the type that was just emptied.
  const Json summary = GetOk("/api/medical/summary");
  EXPECT_EQ(summary, Json::parse(R"({"chronic_count": 0, "motor_count": 1, "chronic_list": [],
                                     "motor_list": [{"ideleve": 2, "type": ""}]})"));
}

// Each bad body has to give 400 together with its exact message, which differs between the two
// save routes. A blank body is told apart from broken JSON, and valid JSON that is not an object,
// such as [1], counts as an invalid payload. An id given as text is refused when it is more than a
// number. The last case passes the id to delete in the body, where the certificate test passes it
// in the query.
TEST_F(MedicalTest, BadBodiesAreRefused) {
  struct Case {
    const char* Path;
    const char* Body;
    const char* Error;
  };
  for (const Case& c : std::vector<Case>{
           {"/api/medical/save", " ", "بيانات الطلب فارغة"},
           {"/api/medical/save", "{oops", "Invalid JSON payload"},
           {"/api/medical/save", "[1]", "Invalid JSON payload"},
           {"/api/medical/save", R"({"ideleve": "1 OR 1=1"})", "Missing or invalid student ID (ideleve)"},
           {"/api/medical/certificates/save", "", "بيانات الشهادة الطبية فارغة"},
           {"/api/medical/certificates/save", "nope", "Invalid JSON payload"},
           {"/api/medical/certificates/save", R"({"ideleve": 0})", "معرف التلميذ غير صالح"},
           {"/api/medical/certificates/delete", R"({"id": "x"})", "معرف الشهادة غير صالح للحذف"},
       }) {
    const http::TResponse r = Post(c.Path, c.Body);
    EXPECT_EQ(r.Status, 400) << c.Path << " " << c.Body;
    EXPECT_EQ(Json::parse(r.Body)["error"], c.Error) << c.Path << " " << c.Body;
  }
}

// Follows two certificates of student 1, one with a scan and one without, through listing, update,
// download and delete. The later one is listed first, so the scanned one is at index 1 throughout,
// even after its date moves to 2026-11-03.
TEST_F(MedicalTest, CertificatesBelongToTheirStudent) {
  PostOk("/api/medical/certificates/save",
         R"({"ideleve": 1, "date_certif": "2026-11-02", "doctor_name": "د. 'سعيد'",
             "file_name": "scan.png", "file_type": "image/png", "file_data": "iVBORw0KGgo="})");
  PostOk("/api/medical/certificates/save", R"({"ideleve": 1, "date_certif": "2026-12-01"})");
  Json list = GetOk("/api/medical/certificates?ideleve=1");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["date_certif"], "2026-12-01");
  EXPECT_EQ(list[0]["has_file"], false);
  EXPECT_EQ(list[1]["has_file"], true);
  EXPECT_EQ(list[1]["doctor_name"], "د. 'سعيد'");
  // The list only tells whether a file exists through has_file; the content itself comes from the
  // file route, which keeps the list small.
  EXPECT_EQ(list[1].count("file_data"), 0u);
  const long long scanned = list[1]["id"];

  // An update without a file keeps the scan.
  PostOk("/api/medical/certificates/save",
         Json({{"id", scanned}, {"ideleve", 1}, {"date_certif", "2026-11-03"}}).dump());
  list = GetOk("/api/medical/certificates?ideleve=1");
  EXPECT_EQ(list[1]["date_certif"], "2026-11-03");
  EXPECT_EQ(list[1]["has_file"], true);
  EXPECT_EQ(GetOk("/api/medical/certificates/file?id=" + std::to_string(scanned)),
            Json::parse(R"({"file_name": "scan.png", "file_type": "image/png",
                            "file_data": "iVBORw0KGgo="})"));

  // The certificate of another student is not found, and nothing changes.
  const http::TResponse other = Post("/api/medical/certificates/save",
                                     Json({{"id", scanned}, {"ideleve", 2}, {"notes", "x"}}).dump());
  // The id exists but belongs to student 1, so an update sent for student 2 must match on both
  // values and find nothing. The two lists then show that the certificate neither moved to student
  // 2 nor took the new notes.
  EXPECT_EQ(other.Status, 404);
  EXPECT_EQ(GetOk("/api/medical/certificates?ideleve=2"), Json::array());
  EXPECT_EQ(GetOk("/api/medical/certificates?ideleve=1")[1]["notes"], "");

  // A valid id that matches no row gives 404, while an id below 1 is a bad request and gives 400.
  EXPECT_EQ(Get("/api/medical/certificates/file?id=999", FAdmin).Status, 404);
  EXPECT_EQ(Get("/api/medical/certificates/file?id=0", FAdmin).Status, 400);
  EXPECT_EQ(PostOk("/api/medical/certificates/delete?id=" + std::to_string(scanned), "")["message"],
            "تم حذف الشهادة الطبية بنجاح");
  EXPECT_EQ(GetOk("/api/medical/certificates?ideleve=1").size(), 1u);
}

TEST_F(MedicalTest, ScansAreCappedAtTenMegabytes) {
  // Base64 of exactly the limit is taken; one byte more is refused with the reason.
  const size_t limitSymbols = (kMaxCertificateFileBytes + 2) / 3 * 4;
  std::string atLimit = "JVBERi0x";  // "%PDF-1"
  // Fills up to the last whole group of three bytes; the closing "AA==" then carries one more
  // byte. The sum meets the limit only if the limit leaves a remainder of 1 when divided by 3, so
  // a changed limit needs another ending here. The PDF start is needed because an upload is also
  // refused when its bytes are of no accepted type.
  atLimit += std::string(kMaxCertificateFileBytes / 3 * 4 - atLimit.size(), 'A');
  atLimit += "AA==";  // the last byte
  EXPECT_EQ(DecodedBase64Size(atLimit), kMaxCertificateFileBytes);
  EXPECT_EQ(atLimit.size(), limitSymbols);
  // One group of four symbols longer than atLimit. With a limit of 3k + 1 bytes, atLimit has k + 1
  // groups and this text k + 2, of which the last holds a single byte: 3k + 4 bytes.
  const std::string over = "JVBERi0x" + std::string(limitSymbols - 8, 'A') + "AA==";
  EXPECT_GT(DecodedBase64Size(over), kMaxCertificateFileBytes);

  const auto save = [&](const std::string& data) {
    return Post("/api/medical/certificates/save",
                R"({"ideleve": 1, "file_name": "big.pdf", "file_data": ")" + data + R"("})");
  };
  // The refused upload must give 413 and name the limit in its message, and it must leave no
  // certificate row behind.
  const http::TResponse refused = save(over);
  EXPECT_EQ(refused.Status, 413);
  EXPECT_NE(Json::parse(refused.Body)["error"].get<std::string>().find("10 ميغابايت"),
            std::string::npos);
  EXPECT_EQ(GetOk("/api/medical/certificates?ideleve=1"), Json::array());
  EXPECT_EQ(save(atLimit).Status, 200);
}

TEST_F(MedicalTest, ListsFilterByConditionAndClass) {
  const auto save = [&](int ideleve, const char* classe, int chronic, int motor) {
    PostOk("/api/medical/save", Json({{"ideleve", ideleve}, {"nom", "ن" + std::to_string(ideleve)},
                                      {"classe", classe}, {"has_chronic_disease", chronic},
                                      {"has_motor_disability", motor}})
                                    .dump());
  };
  // The four saves cover each combination of the two flags. Students 3 and 4 are not in the school
  // database, and saving a medical file for them still succeeds.
  save(1, "أولى 1", 1, 0);
  save(2, "أولى 2", 0, 1);
  save(3, "أولى 1", 0, 0);
  save(4, "أولى 1", 1, 1);
  const auto ids = [&](const std::string& target) {
    std::vector<long long> found;
    for (const Json& m : GetOk(target)) {
      EXPECT_EQ(m.count("exists"), 0u);
      found.push_back(m["ideleve"]);
    }
    return found;
  };
  // Even filter=all leaves out student 3, who has neither condition. The order is by class first,
  // which puts 4 before 2. The filter word ignores letter case, and it combines with the class: of
  // the motor files 2 and 4, just 4 is in the first class.
  EXPECT_EQ(ids("/api/medical/list?filter=all"), (std::vector<long long>{1, 4, 2}));
  EXPECT_EQ(ids("/api/medical/list?filter=CHRONIC"), (std::vector<long long>{1, 4}));
  EXPECT_EQ(ids("/api/medical/list?filter=motor&classe=%D8%A3%D9%88%D9%84%D9%89%201"),
            (std::vector<long long>{4}));
  // The quote in the class name is compared as text, so no class matches and the list is empty
  // instead of full.
  EXPECT_EQ(ids("/api/medical/list?classe=x'%20OR%20'1'%3D'1"), (std::vector<long long>{}));
}

// A certificate's type is what its bytes are, among the scans the dashboard takes; what the
// client claims is never stored or answered, since the dashboard shows the file in its own origin.
TEST_F(MedicalTest, CertificateTypesAreWhatTheBytesAre) {
  struct Case {
    const char* Claimed;
    const char* Name;
    std::string Bytes;
    const char* Type;  // as answered; empty when the upload is refused
  };
  // The first six are accepted whatever type or name was claimed, or with no claim at all. The
  // WebP bytes need an explicit length of 16, since a plain literal would end at the first zero
  // byte, after five. The last three are refused: HTML, SVG even though it is an image, and a PDF
  // start that is not at the very first byte.
  const std::vector<Case> cases = {
      {"application/pdf", "scan.pdf", "%PDF-1.7\n", "application/pdf"},
      {"text/html", "scan.pdf", "%PDF-1.4\n", "application/pdf"},
      {"", "photo", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"image/png", "a.png", "\x89PNG\r\n\x1A\n", "image/png"},
      {"image/gif", "a.gif", "GIF89a", "image/gif"},
      {"image/webp", "a.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"text/html", "scan.pdf", "<script>alert(localStorage.token)</script>", ""},
      {"image/svg+xml", "a.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>", ""},
      {"application/pdf", "a.pdf", " %PDF-1.7", ""},
  };
  for (const Case& c : cases) {
    const Json body = {{"ideleve", 1}, {"file_name", c.Name}, {"file_type", c.Claimed},
                       {"file_data", EncodeBase64(c.Bytes)}};
    const http::TResponse r = Post("/api/medical/certificates/save", body.dump());
    // An empty Type has the terminating zero as its first character, so the condition turns it
    // into an expected 400.
    EXPECT_EQ(r.Status, *c.Type ? 200 : 400) << c.Name << " " << r.Body;
  }
  const Json list = GetOk("/api/medical/certificates?ideleve=1");
  ASSERT_EQ(list.size(), 6u);
  std::vector<std::string> answered;
  for (const Json& certificate : list) {
    const http::TResponse file = Get("/api/medical/certificates/file?id=" + certificate["id"].dump(), FAdmin);
    EXPECT_EQ(file.Headers.at("X-Content-Type-Options"), "nosniff");
    answered.push_back(Json::parse(file.Body)["file_type"]);
  }
  // The certificates carry no date here and are listed with the newest upload first, so the
  // answers are reversed to line up with the order of the cases.
  std::reverse(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<std::string>{"application/pdf", "application/pdf", "image/jpeg", "image/png",
                                                "image/gif", "image/webp"}));
}

// Rows kept before types were checked may carry any type: the bytes decide, else nothing that a
// browser would run.
TEST_F(MedicalTest, OldCertificatesAnswerTheTypeOfTheirBytes) {
  struct Case {
    const char* Stored;
    std::string Data;
    const char* Answered;
  };
  // The stored type is ignored on reading. A data URL has its prefix skipped before the bytes are
  // looked at, and both unknown content and text that does not decode as Base64 fall back to
  // application/octet-stream.
  const std::vector<Case> cases = {
      {"text/html", EncodeBase64("<html><script>fetch('/x')</script>"), "application/octet-stream"},
      {"text/html", "data:text/html;base64," + EncodeBase64("%PDF-1.3"), "application/pdf"},
      {"image/png", "not base64 at all", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    std::string error;
    long long id = 0;
    // Inserts directly through the storage session, because the save route would already settle
    // the type from the bytes. The new row id is taken inside the same session, right after the
    // insert.
    ASSERT_TRUE(FHarness.Services->Storage->Run(
        [&](store::TStoreSession& s) {
          s.Prepare("INSERT INTO tbl_eleve_medical_certificates (ideleve, file_name, file_type, file_data) "
                    "VALUES (1, 'a.pdf', :t, :d)")
              .Bind(":t", std::string(c.Stored))
              .Bind(":d", c.Data)
              .Execute();
          id = s.LastInsertRowId();
        },
        error))
        << error;
    const Json file = GetOk("/api/medical/certificates/file?id=" + std::to_string(id));
    EXPECT_EQ(file["file_type"], c.Answered) << c.Data;
  }
}

// Who reads what of a medical file: the office everything; a teacher the safety part of the own
// classes' students; supervisors and the secretariat the safety part of anyone; certificates
// only the office.
TEST_F(MedicalTest, EachRoleReadsWhatItNeeds) {
  PostOk("/api/medical/save", Json({{"ideleve", 1}, {"nom", "بن علي"}, {"classe", "أولى 1"},
                                    {"has_chronic_disease", 1}, {"chronic_disease_type", "الربو"},
                                    {"emergency_contact_phone", "0555"}, {"notes", "سري"},
                                    {"blood_type", "O+"}, {"daily_recommendations", "راحة"}})
                                  .dump());
  PostOk("/api/medical/save", Json({{"ideleve", 2}, {"nom", "قاسمي"}, {"classe", "أولى 2"},
                                    {"has_motor_disability", 1}, {"notes", "سري"}})
                                  .dump());
  PostOk("/api/medical/certificates/save", R"({"ideleve": 1, "file_name": "a.pdf", "file_data": "JVBERi0x"})");
  // The teacher teaches the first class, named by its code.
  FHarness.TeacherToken();
  // The account stores the class code, and the server has to translate it through tblclasse to the
  // class name kept in the medical files. The teacher token used below is requested after this
  // change.
  FHarness.Teachers->UpdateAccountClasses(1, {"1م1"});
  const std::string teacher = FHarness.TeacherToken();
  const std::string supervisor = FHarness.SupervisorToken();
  const std::string secretariat = FHarness.SecretariatToken();
  const std::string user = FHarness.UserToken();

  struct Case {
    const std::string* Token;
    const char* Target;
    int Status;
    bool Whole;  // the members only the office reads are there
  };
  // A teacher gets 403 for a student of another class, while the general list still answers 200
  // and is narrowed down instead. The plain user reads as much as the admin. Whole is false for
  // refused requests, where it is not looked at.
  const std::vector<Case> cases = {
      {&FAdmin, "/api/medical/student?ideleve=1", 200, true},
      {&user, "/api/medical/student?ideleve=2", 200, true},
      {&teacher, "/api/medical/student?ideleve=1", 200, false},
      {&teacher, "/api/medical/student?ideleve=2", 403, false},
      {&supervisor, "/api/medical/student?ideleve=2", 200, false},
      {&secretariat, "/api/medical/student?ideleve=1", 200, false},
      {&user, "/api/medical/list", 200, true},
      {&teacher, "/api/medical/list", 200, false},
      {&supervisor, "/api/medical/list", 200, false},
      {&user, "/api/medical/certificates?ideleve=1", 200, true},
      {&user, "/api/medical/certificates/file?id=1", 200, true},
      {&teacher, "/api/medical/certificates?ideleve=1", 403, false},
      {&teacher, "/api/medical/certificates/file?id=1", 403, false},
      {&supervisor, "/api/medical/certificates/file?id=1", 403, false},
      {&secretariat, "/api/medical/certificates?ideleve=1", 403, false},
  };
  for (const Case& c : cases) {
    const http::TResponse r = Get(c.Target, *c.Token);
    EXPECT_EQ(r.Status, c.Status) << c.Target << " -> " << r.Body;
    // Refusals have no medical data to inspect, and certificates have other members than the ones
    // checked below.
    if (r.Status != 200 || std::string(c.Target).find("certificates") != std::string::npos) continue;
    Json answer = Json::parse(r.Body);
    // The student route answers one object and the list route an array; wrapping the single object
    // lets the same checks run on both.
    for (const Json& medical : answer.is_array() ? answer : Json::array({answer})) {
      EXPECT_EQ(medical.contains("notes"), c.Whole) << c.Target;
      EXPECT_EQ(medical.contains("blood_type"), c.Whole) << c.Target;
      EXPECT_EQ(medical.contains("daily_recommendations"), c.Whole) << c.Target;
      EXPECT_TRUE(medical.contains("has_chronic_disease") && medical.contains("has_motor_disability") &&
                  medical.contains("emergency_contact_phone"))
          << c.Target;
    }
  }
  const auto listed = [&](const std::string& token) {
    std::vector<long long> ids;
    for (const Json& m : Json::parse(Get("/api/medical/list", token).Body)) ids.push_back(m["ideleve"]);
    return ids;
  };
  // Narrowing applies to the counts as well: the only motor file belongs to student 2, outside the
  // teacher's class, so the teacher's summary says 0.
  EXPECT_EQ(listed(teacher), (std::vector<long long>{1}));
  EXPECT_EQ(listed(supervisor), (std::vector<long long>{1, 2}));
  const Json summary = Json::parse(Get("/api/medical/summary", teacher).Body);
  EXPECT_EQ(summary["chronic_count"], 1);
  EXPECT_EQ(summary["motor_count"], 0);
  EXPECT_EQ(Json::parse(Get("/api/medical/student?ideleve=1", teacher).Body)["emergency_contact_phone"], "0555");
}

}  // namespace
}  // namespace varenda::health
