/*
 * Sends certificate requests through the HTTP routes and checks whose name is stored on them,
 * which accounts may act, how statuses are matched and counted, and what bad input is answered.
 * The tests share one pattern: take role tokens, post requests, then read them back through the
 * list or count route, so stored rows are checked as well as answers. Ids returned by a create
 * feed the later updates and deletes. Each test starts from a fresh fixture, so no request carries
 * over from one to the next.
 */
#include <gtest/gtest.h>

#include "auth/account_stores.h"
#include "office/office_fixture.h"

namespace varenda::office {
namespace {

// Joins raw JSON members to a valid student, so extra is written without braces or a leading
// comma. An empty extra leaves just the three base members, the smallest body these tests expect
// to be accepted.
std::string Request(const std::string& extra) {
  const std::string base = R"({"student_name": "ليلى", "class_name": "2م1", "birth_date": "2012-03-04")";
  return base + (extra.empty() ? "" : ", " + extra) + "}";
}

TEST_F(OfficeTest, RequesterAndCompleterComeFromTheToken) {
  const std::string supervisor = FHarness.SupervisorToken();
  const std::string secretariat = FHarness.SecretariatToken();
  // Whatever requester a supervisor sends, here "user" and then the director's title, the stored
  // value is the role prefix and the name from the account.
  const long long bySupervisor = PostOk("/api/certificates/requests", Request(R"("requester": "user")"), supervisor)["id"];
  const long long claimed = PostOk("/api/certificates/requests/create", Request(R"("requester": "المدير")"), supervisor)["id"];
  const long long byAdmin = PostOk("/api/certificates/requests/save", Request(R"("requester": "Admin")"), FHarness.AdminToken())["id"];

  // No status is sent, yet the request comes back completed: that is this route's default. The
  // body claims "Admin" as completer, while the token belongs to the secretariat.
  const Json done = PostOk("/api/certificates/requests/update-status",
                           R"({"id": )" + std::to_string(byAdmin) + R"(, "completed_by": "Admin"})", secretariat);
  EXPECT_EQ(done["status"], "completed");

  std::map<long long, Json> byId;
  for (const Json& row : GetOk("/api/certificates/requests?status=all", FHarness.AdminToken())) byId[row["id"]] = row;
  EXPECT_EQ(byId[bySupervisor]["requester"], "مشرف: نادية قاسمي");
  EXPECT_EQ(byId[claimed]["requester"], "مشرف: نادية قاسمي");
  EXPECT_EQ(byId[byAdmin]["requester"], "Admin");
  // rfind with position 0 matches only at the start, so this checks the role prefix and leaves the
  // account's name open.
  EXPECT_EQ(byId[byAdmin]["completed_by"].get<std::string>().rfind("أمانة: ", 0), 0u);
  // The fixture's clock stands at 10:20:05; the stored date stops at the minute.
  EXPECT_EQ(byId[byAdmin]["completed_date"], "2026-12-15 10:20");
}

TEST_F(OfficeTest, AccountsWithoutTheRightAreRefused) {
  // Both tokens are taken before the rights are withdrawn below, so the refusals must also hold
  // for a token already issued.
  const std::string supervisor = FHarness.SupervisorToken();
  const std::string secretariat = FHarness.SecretariatToken();
  const long long id = PostOk("/api/certificates/requests", Request(""), FHarness.AdminToken())["id"];
  auto s = FHarness.Supervisors->Accounts().at(0);
  PostOk("/api/admin/supervisors-accounts/save", R"({"id": )" + std::to_string(s.Id) + R"(, "can_send_cert_requests": false})",
         FHarness.AdminToken());
  auto c = FHarness.Secretariat->Accounts().at(0);
  PostOk("/api/admin/secretariat-accounts/save",
         R"({"id": )" + std::to_string(c.Id) + R"(, "nom": ")" + c.Nom + R"(", "can_complete_cert_requests": false})",
         FHarness.AdminToken());
  EXPECT_EQ(Post("/api/certificates/requests", Request(""), supervisor).Status, 403);
  EXPECT_EQ(Post("/api/certificates/requests/update-status", R"({"id": )" + std::to_string(id) + "}", secretariat).Status, 403);
  // Still only the admin's request: the supervisor's refused post stored nothing.
  EXPECT_EQ(GetOk("/api/certificates/requests/count", FHarness.AdminToken())["total"], 1);
}

TEST_F(OfficeTest, StatusesCompareTheSameWayInListsAndCounts) {
  const std::string admin = FHarness.AdminToken();
  const long long first = PostOk("/api/certificates/requests", Request(""), admin)["id"];
  const long long second = PostOk("/api/certificates/requests", Request(""), admin)["id"];
  // A row another program wrote with its own letter case.
  std::string error;
  ASSERT_TRUE(FHarness.Services->Storage->Run(
      [&](store::TStoreSession& s) {
        s.Prepare("UPDATE certificate_requests SET status = 'Completed' WHERE id = :id").Bind(":id", first).Execute();
      },
      error));
  // The query is in capitals and the row says "Completed", so neither side's letter case may
  // matter.
  EXPECT_EQ(GetOk("/api/certificates/requests?status=COMPLETED", admin).size(), 1u);
  EXPECT_EQ(GetOk("/api/certificates/requests?status=pending", admin).size(), 1u);
  // With last_id at the first request, only the second has a higher id and is pending, which gives
  // new_count 1; the totals still cover both rows.
  const Json count = GetOk("/api/certificates/requests/count?last_id=" + std::to_string(first), admin);
  EXPECT_EQ(count["total"], 2);
  EXPECT_EQ(count["completed"], 1);
  EXPECT_EQ(count["pending"], 1);
  EXPECT_EQ(count["new_count"], 1);
  EXPECT_EQ(count["max_id"], second);
  // Leaving last_id out is not the same as sending 0: nothing counts as new then.
  EXPECT_EQ(GetOk("/api/certificates/requests/count", admin)["new_count"], 0);
  // A dashboard that started on an empty list polls with 0: every pending request is new to it.
  EXPECT_EQ(GetOk("/api/certificates/requests/count?last_id=0", admin)["new_count"], 1);

  // Back to pending clears the completion date; a text id edits the same request.
  PostOk("/api/certificates/requests/update-status", R"({"id": )" + std::to_string(second) + "}", admin);
  PostOk("/api/certificates/requests/update-status", R"({"id": )" + std::to_string(second) + R"(, "status": "pending"})", admin);
  PostOk("/api/certificates/requests/save", Request(R"("id": ")" + std::to_string(second) + R"(", "notes": "عاجل")"), admin);
  const Json list = GetOk("/api/certificates/requests", admin);
  // Still two rows: the save with a text id edited the second request instead of adding a third.
  // With no status filter, the completed row is listed too.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], second);
  EXPECT_EQ(list[0]["status"], "pending");
  EXPECT_EQ(list[0]["completed_date"], "");
  EXPECT_EQ(list[0]["notes"], "عاجل");
}

TEST_F(OfficeTest, CertificateRequestsThatChangeNothing) {
  const std::string admin = FHarness.AdminToken();
  PostOk("/api/certificates/requests", Request(""), admin);
  struct Case {
    const char* Path;
    std::string Body;
    std::string Token;
    int Status;
    std::string Error;
  };
  // The setup stored one request, which has id 1, so 42 is unknown and answers 404, while an id of
  // 0 is malformed and answers 400. The last case names the existing request, so its 403 comes
  // from the user's token.
  const Case cases[] = {
      {"/api/certificates/requests", "", admin, 400, "بيانات الطلب فارغة"},
      {"/api/certificates/requests", "{x", admin, 400, "خطأ في حفظ الطلب: صيغة البيانات غير صحيحة (Invalid JSON)"},
      {"/api/certificates/requests", R"({"class_name": "2م1"})", admin, 400, "خطأ في حفظ الطلب: اسم التلميذ مطلوب"},
      {"/api/certificates/requests", Request(R"("status": "lost")"), admin, 400, "حالة الطلب غير معروفة: lost (المقبول: pending، completed)"},
      {"/api/certificates/requests", Request(R"("id": 42)"), admin, 404, "الطلب غير موجود"},
      {"/api/certificates/requests/update-status", R"({"id": 0})", admin, 400, "خطأ في تحديث حالة الطلب: معرف الطلب غير صحيح"},
      {"/api/certificates/requests/update-status", R"({"id": 1, "status": "rejected"})", admin, 400,
       "حالة الطلب غير معروفة: rejected (المقبول: pending، completed)"},
      {"/api/certificates/requests/update-status", R"({"id": 42})", admin, 404, "الطلب غير موجود"},
      {"/api/certificates/requests/delete", R"({"id": 42})", admin, 404, "الطلب غير موجود"},
      {"/api/certificates/requests/delete", R"({"id": 1})", FHarness.UserToken(), 403, "Forbidden: Admin access required"},
  };
  for (const Case& c : cases) {
    const http::TResponse r = Post(c.Path, c.Body, c.Token);
    EXPECT_EQ(r.Status, c.Status) << c.Path << " " << c.Body;
    EXPECT_EQ(Error(r), c.Error) << c.Path << " " << c.Body;
  }
  // None of the cases added or removed a row. The delete refused to the user then succeeds with
  // the same body and an admin token.
  ASSERT_EQ(GetOk("/api/certificates/requests", admin).size(), 1u);
  PostOk("/api/certificates/requests/delete", R"({"id": 1})", admin);
  EXPECT_EQ(GetOk("/api/certificates/requests", admin).size(), 0u);
}

}  // namespace
}  // namespace varenda::office
