#include <gtest/gtest.h>

#include "health/medical_store.h"
#include "support/module_harness.h"
#include "support/student_school.h"

namespace varenda::health {
namespace {

using test::StudentColumn;

std::vector<std::string> HealthSchool() {
  return test::SchoolWithStudents({
      "INSERT INTO tbleleve (ideleve, [id], [اللقب], [الاسم], classe, [date de naissance], "
      "groupage, malade, type_malade, tel, responsable) VALUES "
      "(1, 1001, 'بن علي', 'فاطمة', 'أولى 1', '2012-05-01', 'O+', 'نعم', 'الربو', '0555', 'الأب'), "
      "(2, 1002, 'قاسمي', 'مصطفى', 'أولى 2', NULL, NULL, 'لا', NULL, NULL, NULL)",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة]) VALUES (1, 'حداد', 'سعاد', "
      "'علوم')",
  });
}

class MedicalTest : public ::testing::Test {
 protected:
  http::TResponse Get(const std::string& target, const std::string& token) const {
    return FHarness.Call("GET", target, "", token);
  }
  http::TResponse Post(const std::string& target, const std::string& body) const {
    return FHarness.Call("POST", target, body, FAdmin);
  }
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
  std::string School(long long ideleve, const std::string& column) const {
    return StudentColumn(FHarness.SchoolDbFile(), ideleve, column);
  }

  test::TModuleHarness FHarness{HealthSchool()};
  std::string FAdmin = FHarness.AdminToken();
};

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

  const Json other = GetOk("/api/medical/student?ideleve=2");
  EXPECT_EQ(other["has_chronic_disease"], 0);
  EXPECT_EQ(other.count("birth_date"), 0u);
  // A student the school database does not know keeps the empty file.
  EXPECT_EQ(GetOk("/api/medical/student?ideleve=99")["exists"], false);
  for (const char* bad : {"0", "-3", "x", "1%20OR%201=1"})
    EXPECT_EQ(Get(std::string("/api/medical/student?ideleve=") + bad, FAdmin).Status, 400) << bad;
}

TEST_F(MedicalTest, SavesWriteBackBoundValues) {
  // A disease name with quotes, and a blood type that would end a literal.
  const std::string disease = R"(داء 'كرون' و "الربو")";
  Json body = {{"ideleve", "2"},         {"nom", " قاسمي "},
               {"prenom", "مصطفى"},      {"classe", "أولى 2"},
               {"blood_type", "A+', malade = 'x"}, {"has_chronic_disease", true},
               {"chronic_disease_type", disease},  {"has_motor_disability", "1"},
               {"motor_disability_type", "شلل"}};
  EXPECT_EQ(PostOk("/api/medical/save", body.dump())["message"], "تم حفظ الملف الطبي والتوصيات بنجاح");
  EXPECT_EQ(School(2, "malade"), "نعم");
  EXPECT_EQ(School(2, "type_malade"), disease);
  EXPECT_EQ(School(2, "groupage"), "A+', malade = 'x");
  EXPECT_EQ(School(1, "malade"), "نعم");

  Json stored = GetOk("/api/medical/student?ideleve=2");
  EXPECT_EQ(stored["exists"], true);
  EXPECT_EQ(stored["nom"], "قاسمي");
  EXPECT_EQ(stored["chronic_disease_type"], disease);
  EXPECT_EQ(stored["has_motor_disability"], 1);
  const long long id = stored["id"];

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

  const Json summary = GetOk("/api/medical/summary");
  EXPECT_EQ(summary, Json::parse(R"({"chronic_count": 0, "motor_count": 1, "chronic_list": [],
                                     "motor_list": [{"ideleve": 2, "type": ""}]})"));
}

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
  EXPECT_EQ(other.Status, 404);
  EXPECT_EQ(GetOk("/api/medical/certificates?ideleve=2"), Json::array());
  EXPECT_EQ(GetOk("/api/medical/certificates?ideleve=1")[1]["notes"], "");

  EXPECT_EQ(Get("/api/medical/certificates/file?id=999", FAdmin).Status, 404);
  EXPECT_EQ(Get("/api/medical/certificates/file?id=0", FAdmin).Status, 400);
  EXPECT_EQ(PostOk("/api/medical/certificates/delete?id=" + std::to_string(scanned), "")["message"],
            "تم حذف الشهادة الطبية بنجاح");
  EXPECT_EQ(GetOk("/api/medical/certificates?ideleve=1").size(), 1u);
}

TEST_F(MedicalTest, ScansAreCappedAtTenMegabytes) {
  // Base64 of exactly the limit is taken; one byte more is refused with the reason.
  const size_t limitSymbols = (kMaxCertificateFileBytes + 2) / 3 * 4;
  std::string atLimit(kMaxCertificateFileBytes / 3 * 4, 'A');
  atLimit += "AA==";  // the last byte
  EXPECT_EQ(DecodedBase64Size(atLimit), kMaxCertificateFileBytes);
  EXPECT_EQ(atLimit.size(), limitSymbols);
  const std::string over = std::string(limitSymbols, 'A') + "AA==";
  EXPECT_GT(DecodedBase64Size(over), kMaxCertificateFileBytes);

  const auto save = [&](const std::string& data) {
    return Post("/api/medical/certificates/save",
                R"({"ideleve": 1, "file_name": "big.pdf", "file_data": ")" + data + R"("})");
  };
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
  EXPECT_EQ(ids("/api/medical/list?filter=all"), (std::vector<long long>{1, 4, 2}));
  EXPECT_EQ(ids("/api/medical/list?filter=CHRONIC"), (std::vector<long long>{1, 4}));
  EXPECT_EQ(ids("/api/medical/list?filter=motor&classe=%D8%A3%D9%88%D9%84%D9%89%201"),
            (std::vector<long long>{4}));
  EXPECT_EQ(ids("/api/medical/list?classe=x'%20OR%20'1'%3D'1"), (std::vector<long long>{}));
}

}  // namespace
}  // namespace varenda::health
