// The staff's own records (chat, mail, students' medical files) against the faults once seen on
// a real build: one row per fault, with the request, who sends it, and what must happen.

#include <gtest/gtest.h>

#include <functional>

#include "common/base64.h"
#include "messaging/chat_manager.h"
#include "messaging/mailbox_manager.h"
#include "store/data_storage.h"
#include "support/module_harness.h"
#include "support/student_school.h"

namespace varenda {
namespace {

// Two classes with a student each; a teacher of the first (held by its code), a supervisor, a
// secretary.
std::vector<std::string> StaffSchool() {
  // Students name their class by its name, while the teacher is given a class by its code, so
  // matching the two has to go through tblclasse.
  return test::SchoolWithStudents({
      "INSERT INTO tbleleve (ideleve, [id], [اللقب], [الاسم], classe) VALUES (1, 1001, 'بن علي', "
      "'فاطمة', "
      "'أولى 1'), (2, 1002, 'قاسمي', 'مصطفى', 'أولى 2')",
      "INSERT INTO tblclasse (codclasse, classe, niveau) VALUES ('1م1', 'أولى 1', 'أولى'), ('1م2', "
      "'أولى 2', "
      "'أولى')",
      "INSERT INTO [جدول الأساتذة] ([الرقم], [اللقب], [الاسم], [المادة]) VALUES (1, 'حداد', "
      "'سعاد', 'علوم'), "
      "(2, 'بن علي', 'كريم', 'رياضيات')",
      "INSERT INTO tbl_travail VALUES ('قاسمي', 'نادية', 'مشرف التربية'), ('سالمي', 'ليلى', "
      "'كاتبة')",
  });
}

class TStaffSchool {
 public:
  // Stores a medical file for each student and one certificate for the first, all as the director.
  // FHarness is a member with an initialiser, so the school's database is there before this body
  // runs.
  TStaffSchool() {
    const std::string admin = FHarness.AdminToken();
    Post("/api/medical/save",
         R"({"ideleve": 1, "nom": "بن علي", "classe": "أولى 1", "has_chronic_disease": 1,
                                 "chronic_disease_type": "الربو", "notes": "سري"})",
         admin);
    Post("/api/medical/save",
         R"({"ideleve": 2, "nom": "قاسمي", "classe": "أولى 2", "notes": "سري"})", admin);
    Post("/api/medical/certificates/save",
         R"({"ideleve": 1, "file_name": "a.pdf", "file_data": "JVBERi0x"})", admin);
    // The token is dropped; the call is made first so that a teacher account is there for at(0),
    // which throws on an empty list.
    FHarness.TeacherToken();
    // This is the first student's class, which leaves the second student outside the teacher's
    // reach.
    FHarness.Teachers->UpdateAccountClasses(FHarness.Teachers->Accounts().at(0).IdProf, {"1م1"});
  }

  // Any name not listed here gets the secretariat's token, so a row's Caller must be spelt exactly
  // as below.
  std::string Token(const std::string& caller) const {
    if (caller == "director")
      return FHarness.AdminToken();
    if (caller == "office")
      return FHarness.UserToken();
    if (caller == "teacher")
      return FHarness.TeacherToken();
    if (caller == "supervisor")
      return FHarness.SupervisorToken();
    return FHarness.SecretariatToken();
  }
  http::TResponse Post(const std::string& path, const std::string& body,
                       const std::string& token) const {
    return FHarness.Call("POST", path, body, token);
  }
  // The store file stands held by another program when the server starts.
  void HoldAtStart(const char* name, void (*load)(app::TServices&)) {
    // Makes a folder where the store expects its file, with another folder inside. It can be
    // neither read as a file nor replaced by renaming a new file over it, because it is not empty.
    std::filesystem::create_directories(FHarness.DataDir() / name / "x");
    load(*FHarness.Services);
  }
  // Writes to the table directly, since the save request refuses such content, as another row
  // checks. Only a record stored this way can show how the file request treats it; id 1 is the
  // certificate the constructor saved.
  void StoreOldCertificate(const std::string& type, const std::string& bytes) {
    std::string error;
    ASSERT_TRUE(FHarness.Services->Storage->Run(
        [&](store::TStoreSession& s) {
          s.Prepare(
               "UPDATE tbl_eleve_medical_certificates SET file_type = :t, file_data = :d WHERE id "
               "= 1")
              .Bind(":t", type)
              .Bind(":d", EncodeBase64(bytes))
              .Execute();
        },
        error))
        << error;
  }

  test::TModuleHarness FHarness{StaffSchool()};
};

// Before prepares the fresh school, then the request is sent with the caller's token, then After
// looks at the answer and the stores.
struct TRow {
  const char* Item;
  const char* Caller;
  const char* Method;
  std::string Target;
  std::string Body;
  std::function<void(TStaffSchool&)> Before;
  int Status;
  // What must hold afterwards, beyond the status.
  std::function<void(TStaffSchool&, const Json& answer, const http::TResponse&)> After;
};

// A braced list of pairs that each start with a string becomes a JSON object, and dump() does the
// escaping of quotes and other special characters, so rows need not write it by hand.
std::string Members(const Json& members) {
  return members.dump();
}

TEST(StaffRecordsTest, EachFaultStaysMended) {
  // Rows without a preparation or a further check use these two, because calling an empty
  // std::function throws.
  const auto none = [](TStaffSchool&) {};
  const auto nothing = [](TStaffSchool&, const Json&, const http::TResponse&) {};
  // Builds the After check for a given store file. The inner lambda keeps only the pointer, which
  // stays valid because the names passed in are string literals.
  const auto stillHeld = [](const char* name) {
    return [name](TStaffSchool& s, const Json&, const http::TResponse&) {
      EXPECT_TRUE(std::filesystem::is_directory(s.FHarness.DataDir() / name))
          << "the held file is never replaced";
    };
  };
  const std::vector<TRow> rows = {
      {"15 chat file held at start", "teacher", "POST", "/api/chat/send",
       Members({{"target_id", "channel_general"}, {"message", "صباح الخير"}}),
       [](TStaffSchool& s) {
         // Loading again with the folder in place leaves the chat store unable to read its file;
         // sending must then answer 503 instead of starting an empty store over it.
         s.HoldAtStart("chat_data.json", [](app::TServices& v) { v.Chat->Load(); });
       },
       503, stillHeld("chat_data.json")},
      {"15 mail file held at start", "director", "POST", "/api/mailbox/send",
       Members({{"recipient_id", "all_teachers"}, {"subject", "اجتماع"}, {"body", "غدا"}}),
       [](TStaffSchool& s) {
         s.HoldAtStart("private_messages.json", [](app::TServices& v) { v.Mailbox->Load(); });
       },
       503, stillHeld("private_messages.json")},
      {"16 group mail of 4 MiB", "teacher", "POST", "/api/mailbox/send",
       Members({{"recipient_id", "all_teachers"},
                {"subject", "s"},
                {"body", std::string(4u << 20, 'x')}}),
       none, 400,
       [](TStaffSchool& s, const Json&, const http::TResponse&) {
         // A message to a group must be refused as a whole: a count of 0 shows that no recipient
         // got a copy.
         EXPECT_EQ(s.FHarness.Services->Mailbox->Count(), 0u);
       }},
      {"16 subject of 201 characters", "teacher", "POST", "/api/mailbox/send",
       Members({{"recipient_id", "admin"}, {"subject", std::string(201, 's')}, {"body", "b"}}),
       none, 400, nothing},
      {"16 chat target of 65 characters", "teacher", "POST", "/api/chat/send",
       Members({{"target_id", std::string(65, 't')}, {"message", "m"}}), none, 400, nothing},
      {"17 page stored as a pdf certificate", "director", "POST", "/api/medical/certificates/save",
       Members({{"ideleve", 1},
                {"file_name", "scan.pdf"},
                {"file_type", "text/html"},
                {"file_data", EncodeBase64("<script>fetch('/x?'+localStorage.token)</script>")}}),
       none, 400, nothing},
      {"17 old certificate stored as a page", "office", "GET",
       "/api/medical/certificates/file?id=1", "",
       [](TStaffSchool& s) { s.StoreOldCertificate("text/html", "<script>alert(1)</script>"); },
       200,
       [](TStaffSchool&, const Json& answer, const http::TResponse& r) {
         // The stored type is text/html, which a browser would show as a page; the generic type
         // makes it a plain download. The old record stays readable, hence 200.
         EXPECT_EQ(answer["file_type"], "application/octet-stream");
         // Tells the browser to keep to the declared type and not to guess HTML from the content.
         EXPECT_EQ(r.Headers.at("X-Content-Type-Options"), "nosniff");
       }},
      {"19 certificate read by a teacher", "teacher", "GET", "/api/medical/certificates/file?id=1",
       "", none, 403, nothing},
      {"19 certificates listed by the secretariat", "secretariat", "GET",
       "/api/medical/certificates?ideleve=1", "", none, 403, nothing},
      {"19 another class's student read by a teacher", "teacher", "GET",
       "/api/medical/student?ideleve=2", "", none, 403, nothing},
      {"19 own student read by a teacher", "teacher", "GET", "/api/medical/student?ideleve=1", "",
       none, 200,
       [](TStaffSchool&, const Json& answer, const http::TResponse&) {
         EXPECT_EQ(answer["chronic_disease_type"], "الربو");
         // The constructor stored notes for this student, so their absence means that they were
         // held back from the teacher.
         EXPECT_FALSE(answer.contains("notes"));
       }},
      {"19 any student read by a supervisor", "supervisor", "GET", "/api/medical/list", "", none,
       200,
       [](TStaffSchool&, const Json& answer, const http::TResponse&) {
         // Two medical files are stored, but only the first student's sets has_chronic_disease,
         // and one entry is expected. The ASSERT also guards answer[0] below.
         ASSERT_EQ(answer.size(), 1u);
         EXPECT_FALSE(answer[0].contains("notes"));
       }},
      {"19 medical file written by a teacher", "teacher", "POST", "/api/medical/save",
       Members({{"ideleve", 1}, {"nom", "x"}}), none, 403, nothing},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Item);
    // A new school for each row, so that a held store file or a changed certificate does not carry
    // over to the next one.
    TStaffSchool school;
    row.Before(school);
    const http::TResponse r =
        school.FHarness.Call(row.Method, row.Target, row.Body, school.Token(row.Caller));
    // The body is cut to 300 characters to keep a failure message readable.
    EXPECT_EQ(r.Status, row.Status) << r.Body.substr(0, 300);
    // A body that is not JSON reaches After as a null value. After also runs when the status was
    // wrong, since EXPECT_EQ does not stop the test.
    row.After(school, ParseJson(r.Body).value_or(Json()), r);
  }
}

}  // namespace
}  // namespace varenda
