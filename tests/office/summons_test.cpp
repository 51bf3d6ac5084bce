/*
 * Exercises the summons routes through the office fixture: who may touch a row, what the polls
 * report, and how bad input or a broken store is answered. Tests take account tokens from the
 * harness, use PostOk and GetOk where a call must succeed and Post where a refusal is expected,
 * then mostly read the rows back. Calls mix the /api/convocations and /api/summons prefixes over
 * the same rows, so both must reach the same records. Literal ids and times rest on each test
 * starting with an empty store and a clock standing at 2026-12-15 10:20:05.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "office/office_fixture.h"
#include "store/data_storage.h"

namespace varenda::office {
namespace {

// Leaves the base object open and closes it after the extra members. Extra may repeat a base key,
// and the later value counts: with "teacher_name": "كريم" the body holds that key twice and is
// stored under "كريم". The base gives no teacher_id, so without one in extra the row belongs to a
// teacher by name only. An empty extra must add no comma, or the body would stop being valid JSON.
std::string Summons(const std::string& extra) {
  const std::string base = R"({"student_name": "أمين", "class_name": "1م1", "teacher_name": "كريم بن علي")";
  return base + (extra.empty() ? "" : ", " + extra) + "}";
}

TEST_F(OfficeTest, AccountRolesAreWhoTheirTokenSays) {
  const std::string karim = FHarness.TeacherToken(0);  // كريم بن علي
  const std::string supervisor = FHarness.SupervisorToken();
  // The body claims another teacher's name and id and a different creator. The row must still
  // carry the identity behind the token, which the checks on teacher_name, teacher_id and
  // created_by confirm.
  const Json mine = PostOk("/api/convocations/save",
                           Summons(R"("teacher_name": "حداد سعاد", "teacher_id": 2, "created_by": "المدير")"), karim);
  PostOk("/api/summons/create", Summons(R"("created_by": "المدير")"), supervisor);
  // For this account created_by is stored as sent, unlike the teacher and the supervisor above,
  // whose own role and name replace it.
  PostOk("/api/summons", Summons(R"("created_by": "الحارس العام")"), FHarness.UserToken());

  const Json list = GetOk("/api/convocations/list?status=all", FHarness.AdminToken());
  ASSERT_EQ(list.size(), 3u);
  // Indexing by id keeps the checks independent of the list's order. Ids 2 and 3 can be written
  // out because the three saves run one after another in an empty store.
  std::map<long long, Json> byId;
  for (const Json& row : list) byId[row["id"]] = row;
  EXPECT_EQ(byId[mine["id"]]["teacher_name"], "كريم بن علي");
  EXPECT_EQ(byId[mine["id"]]["teacher_id"], 1);
  EXPECT_EQ(byId[mine["id"]]["created_by"], "أستاذ: كريم بن علي");
  EXPECT_EQ(byId[2]["created_by"], "مشرف: نادية قاسمي");
  EXPECT_EQ(byId[3]["created_by"], "الحارس العام");
}

TEST_F(OfficeTest, TeachersTouchOnlyTheirOwnSummons) {
  const std::string karim = FHarness.TeacherToken(0);
  const std::string souad = FHarness.TeacherToken(1);
  const long long id = PostOk("/api/convocations", Summons(""), FHarness.AdminToken())["id"];
  const std::string body = R"({"id": )" + std::to_string(id) + "}";
  for (const char* path : {"/api/convocations/ack", "/api/convocations/delete"}) {
    const http::TResponse r = Post(path, body, souad);
    EXPECT_EQ(r.Status, 403) << path;
    EXPECT_EQ(Error(r), "هذا الاستدعاء يخص أستاذا آخر");
  }
  // A save that carries an existing id is an update, so ownership is checked here as well.
  // Otherwise a teacher could rewrite a colleague's summons without ever calling ack or delete.
  EXPECT_EQ(Post("/api/convocations/save", Summons(R"("id": )" + std::to_string(id)), souad).Status, 403);
  // Success here also shows that the refused delete above left the row in place.
  const Json ack = PostOk("/api/summons/ack", body, karim);
  EXPECT_EQ(ack["teacher_ack"], 1);
  // The office acknowledges on a teacher's behalf.
  PostOk("/api/summons/ack", body, FHarness.UserToken());
}

TEST_F(OfficeTest, PollsAnnounceEveryEventAfterTheLastOneSeen) {
  const std::string admin = FHarness.AdminToken();
  const std::string karim = FHarness.TeacherToken(0);
  const long long first = PostOk("/api/convocations", Summons(""), admin)["id"];
  const long long second = PostOk("/api/convocations", Summons(""), admin)["id"];
  // The cursors are read after both summonses exist, so whatever is counted from them on comes
  // from later events.
  const Json before = GetOk("/api/convocations/count", karim);
  const long long seen = before["last_event"];
  const long long seenId = before["max_id"];

  // The later summons arrives first, the earlier one after it.
  PostOk("/api/convocations/mark-arrival", R"({"id": )" + std::to_string(second) + "}", admin);
  // The id goes as a JSON string here and as a number in the call before; mark-arrival accepts
  // both.
  PostOk("/api/convocations/mark-arrival", R"({"id": ")" + std::to_string(first) + R"("})", admin);

  const Json count = GetOk("/api/convocations/count?last_event=" + std::to_string(seen), karim);
  EXPECT_EQ(count["new_arrivals"], 2);
  EXPECT_EQ(count["arrived"], 2);
  // By id, an arrival of a summons made before the last poll is never announced.
  EXPECT_EQ(GetOk("/api/convocations/count?last_arrival_id=" + std::to_string(seenId), karim)["new_arrivals"], 0);

  const Json notes = GetOk("/api/summons/notifications?last_event=" + std::to_string(seen), karim);
  // The order follows the arrival events, not the ids: second was marked first and first was
  // marked last, so first stands at index 0.
  ASSERT_EQ(notes["items"].size(), 2u);
  EXPECT_EQ(notes["items"][0]["id"], first);  // the latest arrival first
  EXPECT_EQ(notes["items"][1]["id"], second);
  const long long afterArrivals = notes["last_event"];
  EXPECT_EQ(GetOk("/api/summons/notifications?last_event=" + std::to_string(afterArrivals), karim)["items"].size(), 0u);

  // An acknowledgement in the same second as the office's last poll still reaches it.
  const Json office = GetOk("/api/convocations/count?last_event=" + std::to_string(afterArrivals), admin);
  PostOk("/api/convocations/ack", R"({"id": )" + std::to_string(first) + "}", karim);
  // The cursor goes back exactly as the server sent it. The clock stands still, so arrivals and
  // acknowledgement share one second and only the event number can tell them apart.
  const Json acks = GetOk("/api/convocations/count?last_event=" + office["last_event"].dump(), admin);
  ASSERT_EQ(acks["new_acks"].size(), 1u);
  EXPECT_EQ(acks["new_acks"][0]["id"], first);
  EXPECT_EQ(acks["new_acks"][0]["teacher_ack_at"], "2026-12-15 10:20:05");
  EXPECT_EQ(acks["new_arrivals"], 0);
  // The time cursor is exclusive: an acknowledgement at 10:20:05 is not later than 10:20:05, so
  // this poll does not list the row that the event cursor just found.
  EXPECT_EQ(GetOk("/api/convocations/count?last_ack_time=2026-12-15%2010:20:05", admin)["new_acks"].size(), 0u);

  // A delete is an event too: the other dashboards see it at their next poll.
  const long long beforeDelete = acks["last_event"];
  PostOk("/api/convocations/delete", R"({"id": )" + std::to_string(first) + "}", admin);
  // The number must grow although the row is gone, so it cannot be worked out from the remaining
  // rows alone.
  EXPECT_GT(GetOk("/api/convocations/count", admin)["last_event"].get<long long>(), beforeDelete);
}

TEST_F(OfficeTest, AdministrativeCallsAndStatuses) {
  const std::string admin = FHarness.AdminToken();
  // An admin_call may leave out student_name and class_name. The checks below expect fixed labels
  // in their place and the office name in parent_name.
  const long long call =
      PostOk("/api/convocations", R"({"summon_type": "admin_call", "teacher_name": "حداد سعاد", "office_name": "مكتب المدير"})", admin)["id"];
  // An id of 0 asks for a new record, whereas an unknown id such as 99 is answered with 404.
  const long long parent = PostOk("/api/convocations", Summons(R"("id": 0)"), admin)["id"];
  // The status is matched without regard to case: "Done" is stored as "done".
  PostOk("/api/convocations/update-status", R"({"id": )" + std::to_string(parent) + R"(, "status": "Done"})", admin);
  PostOk("/api/convocations/update-status", R"({"id": )" + std::to_string(call) + R"(, "status": "absent", "notes": "غائب"})", admin);
  // Updating keeps the status the record has.
  PostOk("/api/convocations/save", Summons(R"("id": ")" + std::to_string(parent) + R"(", "status": "pending", "reason": "سلوك")"), admin);

  const Json list = GetOk("/api/convocations/list?status=ALL", admin);
  ASSERT_EQ(list.size(), 2u);
  std::map<long long, Json> byId;
  for (const Json& row : list) byId[row["id"]] = row;
  EXPECT_EQ(byId[call]["student_name"], "نداء إداري");
  EXPECT_EQ(byId[call]["class_name"], "الإدارة");
  EXPECT_EQ(byId[call]["parent_name"], "مكتب المدير");
  // Nothing in this test marks an arrival, yet the call has an arrival_time, taken from the clock
  // to the minute.
  EXPECT_EQ(byId[call]["arrival_time"], "10:20");
  EXPECT_EQ(byId[call]["status"], "absent");
  // Setting absent leaves completed_at empty, while done stamps it with the date and minute, as
  // the parent's row shows.
  EXPECT_EQ(byId[call]["completed_at"], "");
  EXPECT_EQ(byId[parent]["status"], "done");
  EXPECT_EQ(byId[parent]["completed_at"], "2026-12-15 10:20");
  EXPECT_EQ(byId[parent]["reason"], "سلوك");
  EXPECT_EQ(GetOk("/api/summons/list?status=done", admin).size(), 1u);
}

// A teacher's summons are those recorded with the teacher's id; among older rows without an id,
// those with exactly the teacher's whole name. A shared first name or a name that holds another
// decides nothing, and the query cannot widen the list.
TEST_F(OfficeTest, TeachersOwnTheirSummonsById) {
  const std::string admin = FHarness.AdminToken();
  const std::string karim = FHarness.TeacherToken(0);  // كريم بن علي, id 1
  struct Row {
    const char* Extra;
    bool Karims;
  };
  // Karims says whether teacher 1 owns the row. The id decides when there is one, so "ك. بن علي"
  // with id 1 is his and his exact name with id 2 is not; without an id only the exact full name
  // counts. The office filter at the end looks for "بن علي" anywhere in the name and so finds five
  // of the six rows, all but "كريم".
  const Row rows[] = {
      {R"("teacher_name": "بن علي")", false},
      {R"("teacher_name": "كريم بن علي عمر")", false},
      {R"("teacher_name": "كريم")", false},
      {R"("teacher_name": "كريم بن علي")", true},
      {R"("teacher_name": "ك. بن علي", "teacher_id": 1)", true},
      {R"("teacher_name": "كريم بن علي", "teacher_id": 2)", false},
  };
  std::set<long long> expected;
  std::vector<long long> others;
  for (const Row& row : rows) {
    const long long id = PostOk("/api/convocations", Summons(row.Extra), admin)["id"];
    if (row.Karims)
      expected.insert(id);
    else
      others.push_back(id);
  }
  // The last query is "بن" in percent-encoded UTF-8, a fragment that also occurs in rows of
  // others. Comparing whole sets catches both a foreign row let in and an own row filtered out.
  for (const char* query : {"", "?teacher=all", "?teacher=%D8%A8%D9%86"}) {
    std::set<long long> listed;
    for (const Json& r : GetOk(std::string("/api/convocations/list") + query, karim))
      listed.insert(r["id"].get<long long>());
    EXPECT_EQ(listed, expected) << query;
  }
  // These rows must survive the refused deletes, because the office's count of five after the loop
  // includes three of them.
  for (const long long id : others) {
    const std::string body = R"({"id": )" + std::to_string(id) + "}";
    EXPECT_EQ(Post("/api/convocations/ack", body, karim).Status, 403) << id;
    EXPECT_EQ(Post("/api/convocations/delete", body, karim).Status, 403) << id;
    EXPECT_EQ(Post("/api/convocations/update-status",
                   R"({"id": )" + std::to_string(id) + R"(, "status": "completed"})", karim)
                  .Status,
              403)
        << id;
  }
  // The office still filters by name, as before.
  EXPECT_EQ(GetOk("/api/convocations/list?teacher=%D8%A8%D9%86%20%D8%B9%D9%84%D9%8A", admin).size(), 5u);
}

// Parents are received by the office and the supervisors; a teacher is told, and records nothing.
TEST_F(OfficeTest, ArrivalIsRecordedByTheOfficeAndSupervisors) {
  const std::string admin = FHarness.AdminToken();
  // The teacher_id makes the summons the teacher's own, so the 403 below comes from the role and
  // not from ownership.
  const long long id = PostOk("/api/convocations", Summons(R"("teacher_id": 1)"), admin)["id"];
  const std::string body = R"({"id": )" + std::to_string(id) + "}";
  EXPECT_EQ(Post("/api/convocations/mark-arrival", body, FHarness.TeacherToken(0)).Status, 403);
  EXPECT_EQ(Post("/api/convocations/mark-arrival", body, FHarness.SecretariatToken()).Status, 403);
  // The second mark, by another account, falls on a summons that has already arrived and must
  // succeed too.
  PostOk("/api/convocations/mark-arrival", body, FHarness.SupervisorToken());
  PostOk("/api/summons/mark-arrival", body, FHarness.UserToken());
}

TEST_F(OfficeTest, SummonsRequestsThatChangeNothing) {
  const std::string admin = FHarness.AdminToken();
  // One pending row gives the final check something to compare. It has id 1, the id used by the
  // empty-status case, so a wrongly accepted status would show up in the list.
  PostOk("/api/convocations", Summons(""), admin);
  struct Case {
    const char* Path;
    std::string Body;
    int Status;
    std::string Error;
  };
  // A blank body, broken JSON and a missing field each get their own message. Save puts its own
  // prefix before a parse error, while mark-arrival answers "Invalid JSON body" bare, here for an
  // array, which is valid JSON but not an object.
  const Case cases[] = {
      {"/api/convocations/save", "  ", 400, "بيانات الاستدعاء فارغة"},
      {"/api/convocations/save", "not json", 400, "خطأ في حفظ الاستدعاء: صيغة البيانات غير صحيحة (Invalid JSON)"},
      {"/api/convocations/save", R"({"class_name": "1م1", "teacher_name": "x"})", 400, "خطأ في حفظ الاستدعاء: اسم التلميذ مطلوب"},
      {"/api/convocations/save", Summons(R"("status": "lost")"), 400,
       "حالة الاستدعاء غير معروفة: lost (المقبول: pending، arrived، completed، done، absent)"},
      {"/api/convocations/save", Summons(R"("appointment_date": "15/12/2026")"), 400,
       "تاريخ الموعد غير صالح: اكتبه بالصيغة yyyy-mm-dd"},
      {"/api/convocations/save", Summons(R"("id": 99)"), 404, "الاستدعاء غير موجود"},
      {"/api/convocations/mark-arrival", "", 400, "بيانات الطلب فارغة"},
      {"/api/convocations/mark-arrival", "[]", 400, "Invalid JSON body"},
      {"/api/convocations/mark-arrival", R"({"id": "x"})", 400, "خطأ في تسجيل حضور الولي: معرف الاستدعاء غير صحيح"},
      {"/api/convocations/mark-arrival", R"({"id": 99})", 404, "الاستدعاء غير موجود"},
      {"/api/convocations/update-status", R"({"id": 1, "status": ""})", 400,
       "حالة الاستدعاء غير معروفة:  (المقبول: pending، arrived، completed، done، absent)"},
      {"/api/convocations/update-status", R"({"id": 99, "status": "done"})", 404, "الاستدعاء غير موجود"},
      {"/api/convocations/ack", R"({"id": 99})", 404, "الاستدعاء غير موجود"},
      {"/api/convocations/delete", R"({"id": 99})", 404, "الاستدعاء غير موجود"},
  };
  for (const Case& c : cases) {
    const http::TResponse r = Post(c.Path, c.Body, admin);
    EXPECT_EQ(r.Status, c.Status) << c.Path << " " << c.Body;
    EXPECT_EQ(Error(r), c.Error) << c.Path << " " << c.Body;
  }
  const Json list = GetOk("/api/convocations/list", admin);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["status"], "pending");
}

TEST_F(OfficeTest, AStoreThatFailsIsNotNothing) {
  const std::string admin = FHarness.AdminToken();
  // From here on a read has to answer 500. An empty list or a zero count would look to a dashboard
  // like a quiet day.
  BreakStore();
  for (const char* path : {"/api/convocations/list", "/api/convocations/count", "/api/convocations/notifications",
                           "/api/certificates/requests", "/api/certificates/requests/count"}) {
    const http::TResponse r = FHarness.Call("GET", path, "", admin);
    EXPECT_EQ(r.Status, 500) << path;
    // A position of 0 from rfind means the message starts with this text; what follows depends on
    // the store's error and is left open.
    EXPECT_EQ(Error(r).rfind("Database error: ", 0), 0u) << path << " " << r.Body;
  }
  const http::TResponse save = Post("/api/convocations", Summons(""), admin);
  EXPECT_EQ(save.Status, 500);
  EXPECT_EQ(Error(save).rfind("خطأ في حفظ الاستدعاء: ", 0), 0u);
}

}  // namespace
}  // namespace varenda::office
