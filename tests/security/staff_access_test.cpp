// What one member of staff can do to the records of others, and what anyone can do with a
// token or a PIN: one row per way in that was found open, with the caller, the request and
// what must happen now.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "auth/account_stores.h"
#include "data/database.h"
#include "gates/demo_harness.h"
#include "platform/crypto.h"

namespace varenda::security {
namespace {

constexpr const char* kToday = "2026-12-15";      // a Tuesday
constexpr const char* kYesterday = "2026-12-14";

struct TCallers {
  std::string Admin, User, Teacher, Supervisor, Secretariat;
};

class StaffAccessTest : public ::testing::Test {
 protected:
  StaffAccessTest() {
    Harness().Clock->Set(TDateTime::FromParts(2026, 12, 15, 10, 0));
    Tokens = {Harness().AdminToken(), Harness().UserToken(), Harness().TeacherToken(0),
              Harness().SupervisorToken(), Harness().SecretariatToken()};
    const auth::TTeacherAccount teacher = Harness().Teachers->Accounts().at(0);
    TeacherId = teacher.IdProf;
    // One of the teacher's classes and one of another teacher's.
    auto connection = Harness().SchoolDb->Open();
    auto q = connection->CreateQuery();
    q->SetSQL("SELECT codclasse, classe FROM tblclasse ORDER BY codclasse");
    q->Open();
    for (; !q->Eof(); q->Next()) {
      const std::string code = q->FieldByName("codclasse").AsString();
      const std::string name = q->FieldByName("classe").AsString();
      const bool theirs = teacher.HasClass(code) || teacher.HasClass(name);
      if (theirs && OwnClass.empty()) OwnClass = name;
      if (!theirs && OtherClass.empty()) OtherClass = name;
    }
  }

  test::TModuleHarness& Harness() { return *FDemo; }

  http::TResponse Call(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& token) {
    return Harness().Call(method, path, body, token);
  }

  // Writes an absence of a student straight into the school database; its id.
  long long StudentAbsence(const std::string& classe, const std::string& day) {
    test::ExecuteSql(Harness().SchoolDbFile(),
                     {"INSERT INTO absanceleve (ideleve, nameleve, dateabsance, justifie, classe) "
                      "VALUES (1, 'تلميذ', '" + day + "', 0, '" + classe + "')"});
    return MaxId("absanceleve");
  }
  long long MaxId(const std::string& table) {
    auto connection = Harness().SchoolDb->Open();
    auto q = connection->CreateQuery();
    q->SetSQL("SELECT MAX(id) FROM " + table);
    q->Open();
    return q->Fields(0).AsInteger();
  }
  long long SupervisorAbsence(const std::string& day) {
    const http::TResponse r =
        Call("POST", "/api/absences/supervisors/save",
             R"({"la_date": ")" + day + R"(", "name_mochref": "غائب", "abs_sabah": true})", Tokens.Admin);
    EXPECT_EQ(r.Status, 200) << r.Body;
    return MaxId("tbl_abs_mochref");
  }
  test::TDemoHarness FDemo;
  TCallers Tokens;
  long long TeacherId = 0;
  std::string OwnClass;
  std::string OtherClass;
};

std::string Id(long long id) { return std::to_string(id); }

TEST_F(StaffAccessTest, EachMemberOfStaffReachesOnlyTheirOwn) {
  ASSERT_FALSE(OwnClass.empty());
  ASSERT_FALSE(OtherClass.empty());
  // A teacher absence recorded yesterday, whose id a teacher could name in a save of today.
  ASSERT_EQ(Call("POST", "/api/absences/teachers/save",
                 R"({"date": ")" + std::string(kYesterday) + R"(", "id_prof": 999, "name": "أستاذ غائب"})",
                 Tokens.Admin)
                .Status,
            200);
  const Json yesterday =
      Json::parse(Call("GET", std::string("/api/absences/teachers?date=") + kYesterday, "", Tokens.Admin).Body);
  ASSERT_FALSE(yesterday.empty());
  const long long teacherRow = yesterday.back()["id"];
  const long long supervisorRow = SupervisorAbsence(kYesterday);
  const long long otherClassAbsence = StudentAbsence(OtherClass, kToday);
  const long long ownClassYesterday = StudentAbsence(OwnClass, kYesterday);
  const long long ownClassToday = StudentAbsence(OwnClass, kToday);
  const long long certificate =
      Json::parse(Call("POST", "/api/certificates/requests", R"({"student_name": "أمين"})", Tokens.Supervisor).Body)["id"];

  struct Row {
    const char* Item;
    const std::string& Caller;
    std::string Path;
    std::string Body;
    int Status;
  };
  const std::string sheet = R"({"date": ")" + std::string(kToday) + R"(", "classe": ")";
  const std::string absences = R"(", "absences": [{"nameleve": "تلميذ", "ideleve": 1, "is_absent": 1}]})";
  const Row rows[] = {
      // Staff absences: a save naming a recorded row is an edit, for the director alone.
      {"11", Tokens.Teacher, "/api/absences/teachers/save",
       R"({"id": )" + Id(teacherRow) + R"(, "date": ")" + kToday + R"(", "id_prof": 1, "name": "x"})", 403},
      {"11", Tokens.User, "/api/absences/teachers/save",
       R"({"id": )" + Id(teacherRow) + R"(, "date": ")" + kToday + R"(", "id_prof": 1, "name": "x"})", 403},
      // Teachers record no supervisor absences; the others only of today.
      {"11", Tokens.Teacher, "/api/absences/supervisors/save",
       R"({"la_date": ")" + std::string(kToday) + R"(", "name_mochref": "س", "abs_sabah": true})", 403},
      {"11", Tokens.Teacher, "/api/absences/supervisors/delete", R"({"id": )" + Id(supervisorRow) + "}", 403},
      {"11", Tokens.User, "/api/absences/supervisors/save",
       R"({"la_date": ")" + std::string(kYesterday) + R"(", "name_mochref": "س", "abs_sabah": true})", 403},
      {"11", Tokens.User, "/api/absences/supervisors/delete", R"({"id": )" + Id(supervisorRow) + "}", 403},
      {"11", Tokens.User, "/api/absences/supervisors/save",
       R"({"la_date": ")" + std::string(kToday) + R"(", "name_mochref": "س", "abs_sabah": true})", 200},
      // Student absences: a teacher's sheet is for one of their classes; a justification by id
      // follows the rules of the sheet that recorded the absence.
      {"12", Tokens.Teacher, "/api/absences/students/save", sheet + OtherClass + absences, 403},
      {"12", Tokens.Teacher, "/api/absences/students/save", sheet + OwnClass + absences, 200},
      {"12", Tokens.Teacher, "/api/absences/students/save",
       R"({"date": ")" + std::string(kToday) + R"(", "mode": "justify", "id": )" + Id(otherClassAbsence) +
           R"(, "justifie": "نعم"})",
       403},
      {"12", Tokens.User, "/api/absences/students/save",
       R"({"date": ")" + std::string(kToday) + R"(", "mode": "justify", "id": )" + Id(ownClassYesterday) +
           R"(, "justifie": "نعم"})",
       403},
      {"12", Tokens.Teacher, "/api/absences/students/save",
       R"({"date": ")" + std::string(kToday) + R"(", "mode": "justify", "id": )" + Id(ownClassToday) +
           R"(, "justifie": "نعم"})",
       200},
      // Summons arrivals are recorded by the office and the supervisors.
      {"13", Tokens.Teacher, "/api/summons/mark-arrival", R"({"id": 1})", 403},
      // A certificate request changes by the secretariat's, the office's or its requester's hands.
      {"13", Tokens.Teacher, "/api/certificates/requests/update-status",
       R"({"id": )" + Id(certificate) + R"(, "status": "completed"})", 403},
      {"13", Tokens.Teacher, "/api/certificates/requests/save",
       R"({"id": )" + Id(certificate) + R"(, "student_name": "غيره"})", 403},
      {"13", Tokens.Supervisor, "/api/certificates/requests/save",
       R"({"id": )" + Id(certificate) + R"(, "student_name": "أمين بن أحمد"})", 200},
      {"13", Tokens.Secretariat, "/api/certificates/requests/update-status",
       R"({"id": )" + Id(certificate) + R"(, "status": "completed"})", 200},
  };
  for (const Row& row : rows) {
    const http::TResponse r = Call("POST", row.Path, row.Body, row.Caller);
    EXPECT_EQ(r.Status, row.Status) << "item " << row.Item << ": " << row.Path << " " << row.Body << " -> "
                                    << r.Body;
  }
  // The justification refused above changed nothing.
  auto connection = Harness().SchoolDb->Open();
  auto q = connection->CreateQuery();
  q->SetSQL("SELECT justifie FROM absanceleve WHERE id = " + Id(otherClassAbsence));
  q->Open();
  EXPECT_FALSE(q->Fields(0).AsBoolean());
}

// Lists that showed more than the caller's role allows.
TEST_F(StaffAccessTest, ListsStayWithinTheCallersReach) {
  // 18: "all" is a teacher's own classes, whatever class the query names.
  const http::TResponse students =
      Call("GET", "/api/students?classe=" + OwnClass + "&all=1", "", Tokens.Teacher);
  ASSERT_EQ(students.Status, 200) << students.Body;
  const Json list = Json::parse(students.Body);
  ASSERT_FALSE(list.empty());
  const size_t whole = Json::parse(Call("GET", "/api/students?all=1", "", Tokens.Admin).Body).size();
  const size_t own = Json::parse(Call("GET", "/api/students", "", Tokens.Teacher).Body).size();
  EXPECT_LT(list.size(), whole);
  EXPECT_EQ(list.size(), own);

  // 20: a colleague's identity number, birth date, telephone and postal account are the
  // office's.
  for (const std::string* caller : {&Tokens.Teacher, &Tokens.Supervisor, &Tokens.Secretariat, &Tokens.User}) {
    const Json answer = Json::parse(Call("GET", "/api/teachers", "", *caller).Body);
    bool anyShown = false;
    for (const Json& t : answer["teachers"])
      for (const char* member : {"national_id", "birth_date", "phone", "ccp"})
        anyShown = anyShown || !t.value(member, std::string()).empty();
    EXPECT_EQ(anyShown, caller == &Tokens.User) << *caller;
  }
}

// Tokens and PINs nobody can work out or try freely.
TEST_F(StaffAccessTest, TokensAndPinsCannotBeComputedOrGuessed) {
  const char* route = "/api/absences/sync-pending";
  // 6: a token is random: the digest of the role tag, the password and a machine id opens nothing.
  for (const char* machine : {"00000000", "UNKNOWN-HW"})
    EXPECT_EQ(Call("GET", route, "", platform::Sha256Hex(std::string("VRD-ADMIN_vexil_") + machine)).Status, 401);
  // 6: the query carries a token on the download routes only.
  EXPECT_EQ(Harness().Call("GET", std::string(route) + "?token=" + Tokens.Admin).Status, 401);
  for (const char* download : {"/api/chat/download", "/api/mailbox/download", "/api/medical/certificates/file"})
    EXPECT_NE(Harness().Call("GET", std::string(download) + "?id=999999&token=" + Tokens.Admin).Status, 401)
        << download;
  EXPECT_EQ(Call("GET", route, "", Tokens.Admin).Status, 200);
  // 6: sign-out ends the session on the server.
  const std::string user = Tokens.User;
  EXPECT_EQ(Call("POST", "/api/logout", "", user).Status, 200);
  EXPECT_EQ(Call("GET", route, "", user).Status, 401);
  // 7: the PINs a formula gave every fresh installation open nothing here (unless drawn by
  // chance, which this school's own accounts would show).
  std::vector<std::string> held;
  for (const auto& a : Harness().Supervisors->Accounts()) held.push_back(a.Password);
  for (const auto& a : Harness().Secretariat->Accounts()) held.push_back(a.Password);
  for (const char* pin : {"6008", "6745", "4570"}) {
    if (std::find(held.begin(), held.end(), pin) != held.end()) continue;
    EXPECT_EQ(Call("POST", "/api/login", R"({"password": ")" + std::string(pin) + R"("})", "").Status, 401) << pin;
  }
}

}  // namespace
}  // namespace varenda::security
