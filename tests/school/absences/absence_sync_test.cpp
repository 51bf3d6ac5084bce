/*
 * Tests the replay that carries absences from the local staging store into the school database.
 * Most tests stage records, change the school file directly as the office program might, run the
 * replay through its route or by calling Run, and then count rows and pending records. Where order
 * between threads matters, a pause point holds one thread inside its write to absanceleve while
 * another acts, and it has to be released before that thread is joined. The closing tests go
 * through a real HTTP server and through the main form's shutdown.
 */
#include "school/absences/absence_sync.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "app/periodic_sync.h"
#include "school/absences/absence_rules.h"
#include "app/server_main_form.h"
#include "config/server_config.h"
#include "http/http_server.h"
#include "http/school_module.h"
#include "school/absences/absence_routes.h"
#include "support/absence_school.h"
#include "support/module_harness.h"
#include "support/pausing_query.h"

namespace varenda::school {
namespace {

using test::TModuleHarness;

class AbsenceSyncTest : public ::testing::Test {
 protected:
  AbsenceSyncTest() : FHarness(test::AbsenceSchool()) {
    // The expected synced_at and the steps of the timer test are reckoned from this time.
    FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 9, 30));
  }

  store::TAbsenceStaging& Staging() const { return *FHarness.Services->Staging; }
  // Writes straight into the school database file, past the server's routes and staging, which is
  // how a change by another program reaches it.
  void Office(const std::vector<std::string>& sql) const { test::ExecuteSql(FHarness.SchoolDbFile(), sql); }
  // Opens a new connection for each count, so it reads what the database holds and not the state
  // of some open query. The default condition counts all rows.
  long long Count(const std::string& table, const std::string& where = "1=1") const {
    auto connection = FHarness.SchoolDb->Open();
    auto q = connection->CreateQuery();
    q->SetSQL("SELECT COUNT(*) FROM " + table + " WHERE " + where);
    q->Open();
    return q->Fields(0).AsInteger();
  }
  // Expects 200 even when records failed or another run was busy; the outcome is in the returned
  // JSON, which the caller must check.
  Json Sync() const {
    const http::TResponse r = FHarness.Call("POST", "/api/absences/sync-to-access", "", FHarness.UserToken());
    EXPECT_EQ(r.Status, 200) << r.Body;
    return Json::parse(r.Body);
  }
  // Sent without a token, since this route answers without a login, unlike the list of pending
  // records.
  Json Status() const {
    return Json::parse(FHarness.Call("GET", "/api/absences/sync-status").Body);
  }
  // AccessId is not set here, so the replay has to find the school row by student and day.
  // Sessions 1 and 3 are marked, which is where s1 = 1, s3 = 1 and n_heur = 2 in the checks come
  // from.
  static store::TStagedStudent Student(long long ideleve, const std::string& name,
                                       const std::string& date = test::kTuesday) {
    store::TStagedStudent s;
    s.IdEleve = ideleve;
    s.NameEleve = name;
    s.Classe = "أولى 1";
    s.DateAbsance = date;
    s.NombAbs = 1;
    s.Sessions = {true, false, true, false, false, false, false, false};
    s.SchoolYear = "2026/2027";
    s.Semester = "الفصل الأول";
    return s;
  }
  // Returns the id of the staging record, not of a school row. MarkSynced takes both, in that
  // order.
  long long Stage(const store::TStagedStudent& s, bool isDelete = false) const {
    long long id = 0;
    std::string error;
    EXPECT_TRUE(Staging().SaveStudent(s, isDelete, id, error)) << error;
    return id;
  }

  TModuleHarness FHarness;
};

TEST_F(AbsenceSyncTest, ARowMadeMeanwhileIsUpdatedNotMadeTwice) {
  Stage(Student(1, "بن علي فاطمة"));
  // The office program recorded the same absence in the meantime.
  Office({"INSERT INTO absanceleve (ideleve, nameleve, dateabsance, s1) VALUES (1, 'بن علي فاطمة', "
          "'2026-12-15', 0)"});
  const Json result = Sync();
  EXPECT_EQ(result["synced_students"], 1);
  EXPECT_EQ(result["total_synced"], 1);
  EXPECT_EQ(result["failed"], 0);
  EXPECT_EQ(result["still_pending"], 0);
  EXPECT_EQ(result["synced_at"], "2026-12-15 09:30:00");
  EXPECT_EQ(Count("absanceleve"), 1);
  // The office's row had s1 = 0, so these values show that it was updated from the staged record.
  // n_heur is 2, for the two marked sessions, although NombAbs is 1.
  EXPECT_EQ(Count("absanceleve", "s1 = 1 AND s3 = 1 AND n_heur = 2"), 1);
  EXPECT_EQ(Status()["total_pending"], 0);
}

// An update by id that finds the row gone (deleted in the office) falls back to the day's row,
// then to a new one.
TEST_F(AbsenceSyncTest, AnUpdateOfAVanishedRowMakesIt) {
  store::TStagedStudent s = Student(2, "قاسمي مصطفى");
  // No row 77 exists in the school table, so the update by id has nothing to change.
  s.AccessId = 77;
  Stage(s);
  EXPECT_EQ(Sync()["synced_students"], 1);
  EXPECT_EQ(Count("absanceleve", "ideleve = 2"), 1);
}

TEST_F(AbsenceSyncTest, JustificationsTouchOnlyJustifieAndObs) {
  Office({"INSERT INTO absanceleve (id, ideleve, nameleve, dateabsance, justifie, s1, s2, n_heur) "
          "VALUES (40, 1, 'بن علي فاطمة', '2026-12-15', 0, 1, 1, 2)"});
  long long id = 0;
  std::string error;
  ASSERT_TRUE(Staging().StageJustification(40, test::kTuesday, true, "شهادة طبية", id, error));
  // There is no absence 99. Of the two staged justifications only the one for row 40 counts as
  // synced, though both leave the pending list.
  ASSERT_TRUE(Staging().StageJustification(99, test::kTuesday, true, "لا شيء", id, error));
  const Json result = Sync();
  EXPECT_EQ(result["synced_students"], 1);
  // The sessions and n_heur must still hold what the office inserted; a justification that rewrote
  // the whole row would clear them.
  EXPECT_EQ(Count("absanceleve", "id = 40 AND justifie = 1 AND obs = 'شهادة طبية' AND s1 = 1 AND s2 = 1 AND n_heur = 2"), 1);
  // The justification of an absence that no longer exists is dropped, not replayed forever.
  EXPECT_EQ(Status()["total_pending"], 0);
}

TEST_F(AbsenceSyncTest, DeletesWithoutAnIdUseTheKeyOfTheDay) {
  // The same teacher is absent on two days. The row of the 14th has to survive, which shows that
  // the date is part of the key.
  Office({"INSERT INTO absancProf (codprof, namprof, dateabsance) VALUES (4, 'بوعلام كريم', '2026-12-15')",
          "INSERT INTO absancProf (codprof, namprof, dateabsance) VALUES (4, 'بوعلام كريم', '2026-12-14')"});
  // A delete that knows only who and which day (a save staged, then turned into a delete before
  // its write).
  long long id = 0;
  std::string error;
  store::TStagedTeacher t;
  t.CodProf = 4;
  t.NamProf = "بوعلام كريم";
  t.DateAbsance = test::kTuesday;
  t.AccessId = 0;
  ASSERT_TRUE(Staging().SaveTeacher(t, false, id, error));
  // Changed directly in the store's file, which yields a delete without the id of a school row. No
  // WHERE is needed, as this is the only teacher record staged.
  test::ExecuteSql(FHarness.DataDir() / "data.db",
                   {"UPDATE staging_abs_teachers SET action_type = 'delete'"});
  EXPECT_EQ(Sync()["synced_teachers"], 1);
  EXPECT_EQ(Count("absancProf"), 1);
  EXPECT_EQ(Count("absancProf", "dateabsance = '2026-12-14'"), 1);
}

TEST_F(AbsenceSyncTest, ARefusedRecordStaysPendingWithItsReason) {
  // Only inserts are refused, so the run can still read the table and fails at the write itself.
  Office({"CREATE TRIGGER held BEFORE INSERT ON absanceleve BEGIN SELECT RAISE(ABORT, 'locked by "
          "the office program'); END"});
  Stage(Student(1, "بن علي فاطمة"));
  const Json result = Sync();
  EXPECT_EQ(result["synced_students"], 0);
  EXPECT_EQ(result["failed"], 1);
  EXPECT_EQ(result["still_pending"], 1);
  EXPECT_EQ(Status()["pending_students"], 1);
  const auto pending = Staging().PendingStudents();
  ASSERT_EQ(pending.size(), 1u);
  // The trigger's message has to reach the record unchanged, since the pending list shows it to
  // the user as the reason.
  EXPECT_EQ(pending[0].LastError, "locked by the office program");
  const http::TResponse listed =
      FHarness.Call("GET", "/api/absences/sync-pending", "", FHarness.UserToken());
  EXPECT_NE(listed.Body.find("locked by the office program"), std::string::npos);
  // The list holds names and reasons, and without a token it is refused.
  EXPECT_EQ(FHarness.Call("GET", "/api/absences/sync-pending").Status, 401);
  // A failure is not final: with the trigger gone, the next run writes the same record and clears
  // it.
  Office({"DROP TRIGGER held"});
  EXPECT_EQ(Sync()["synced_students"], 1);
  EXPECT_TRUE(Staging().PendingStudents().empty());
}

// A date nobody can read is not written on some other day.
TEST_F(AbsenceSyncTest, AnUnreadableDateStaysPending) {
  // The date is written day first, unlike the year-first dates in the other tests. The record must
  // count as failed and stay in the store, with nothing written to the school table.
  Stage(Student(1, "بن علي فاطمة", "15/12/2026"));
  const Json result = Sync();
  EXPECT_EQ(result["failed"], 1);
  EXPECT_EQ(Count("absanceleve"), 0);
  EXPECT_EQ(Staging().PendingStudents().at(0).LastError,
            "تاريخ الغياب غير مقروء؛ لن يُكتب في يوم آخر. صحّح السجل أو احذفه.");
}

TEST_F(AbsenceSyncTest, TwoRunsAtOnceWriteEachRecordOnce) {
  for (int i = 0; i < 20; ++i) Stage(Student(100 + i, "تلميذ " + std::to_string(i)));
  std::vector<Json> results(2);
  // Each thread writes only its own element of results, and both are read after the join, so no
  // lock is needed.
  std::thread other([&] { results[1] = Sync(); });
  results[0] = Sync();
  other.join();
  // How the runs share the work is left open: 20 and 0 if one finds the other busy, or some other
  // split. Only the sum is fixed, and a record written by both would push it above 20.
  EXPECT_EQ(results[0]["synced_students"].get<long long>() + results[1]["synced_students"].get<long long>(), 20);
  EXPECT_EQ(Count("absanceleve"), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Count("absanceleve", "ideleve = " + std::to_string(100 + i)), 1);
}

TEST_F(AbsenceSyncTest, ABusyRunAnswersAtOnce) {
  // The first run stops inside its first write, holding the writer lock; the next one finds a
  // run under way and does not wait for it.
  Stage(Student(1, "بن علي فاطمة"));
  test::TPausePoint insideWrite("absanceleve");
  std::thread first([&] {
    // Only this run gets the pausing connection. The second run goes through the route with an
    // ordinary one, so it can't stop at the same point.
    test::TPausingConnection connection(FHarness.SchoolDb->Open(), insideWrite);
    const std::unique_ptr<data::TQuery> q = connection.CreateQuery();
    FHarness.Services->AbsenceSync->Run(*q);
  });
  insideWrite.WaitForArrival();
  // The release comes after this call, so a second run that waited for the first would never
  // return and the test would hang here.
  const Json busy = Sync();
  insideWrite.Release();
  first.join();
  EXPECT_EQ(busy["busy"], true);
  EXPECT_EQ(busy["total_synced"], 0);
  // The busy answer wrote nothing, and the first run finished its record once released.
  EXPECT_EQ(Count("absanceleve"), 1);
}

// A route writes a record after the run listed it as pending but before the run reached it:
// the run goes by the record as it is now, and does not write its old values over the route's.
TEST_F(AbsenceSyncTest, ARecordWrittenAfterTheListWasReadIsNotReplayed) {
  // Staged first, so that the run stops at this record while the second is already listed but not
  // yet reached.
  Stage(Student(1, "بن علي فاطمة"));
  const long long second = Stage(Student(2, "قاسمي مصطفى"));
  test::TPausePoint firstWrite("absanceleve");
  TSyncResult result;
  std::thread run([&] {
    test::TPausingConnection connection(FHarness.SchoolDb->Open(), firstWrite);
    const std::unique_ptr<data::TQuery> q = connection.CreateQuery();
    result = FHarness.Services->AbsenceSync->Run(*q);
  });
  firstWrite.WaitForArrival();
  // What a sheet save of the second student does meanwhile: session 2 only, written and marked.
  Office({"INSERT INTO absanceleve (id, ideleve, nameleve, dateabsance, s1, s2, s3, n_heur) "
          "VALUES (50, 2, 'قاسمي مصطفى', '2026-12-15', 0, 1, 0, 1)"});
  // Ties the second staging record to school row 50 and takes it off the pending records, while
  // the paused run still has it in its list.
  ASSERT_TRUE(Staging().MarkSynced(store::TAbsenceKind::Student, second, 50));
  firstWrite.Release();
  run.join();
  // Only the first student counts for the run. The staged values of the second have sessions 1 and
  // 3, while row 50 has session 2 alone, so a replay of the old values would show in the last
  // check.
  EXPECT_EQ(result.Students, 1);
  EXPECT_EQ(Count("absanceleve", "ideleve = 2"), 1);
  EXPECT_EQ(Count("absanceleve", "id = 50 AND s1 = 0 AND s2 = 1 AND s3 = 0"), 1);
}

// A run that starts while a sheet save has staged its records but not yet written them waits
// for the save: the record is written once, by the save.
TEST_F(AbsenceSyncTest, ARunDuringASheetSaveWaitsForIt) {
  test::TPausePoint saveWrite("absanceleve");
  // The routes and module are put together by hand so that the save's session can be a pausing
  // connection. They share the harness's store, writer and replay objects, so the save and the run
  // meet at the same locks.
  http::TRouteTable routes;
  AddStudentAbsenceRoutes(routes, {*FHarness.SchoolDb, Staging(), *FHarness.Services->AbsenceWriter,
                                   *FHarness.Services->AbsenceSync, *FHarness.Clock, *FHarness.Services->Sheets,
                                   *FHarness.Services->AppliedSheets});
  http::TModuleOptions options;
  options.ResolveCaller = [&](const std::string& token) { return FHarness.Auth->ResolveCaller(token); };
  // Sessions opened by the module stop at their first write to absanceleve, while the run below
  // opens its connection directly and is not paused.
  options.OpenSession = [&]() -> std::unique_ptr<data::TConnection> {
    return std::make_unique<test::TPausingConnection>(FHarness.SchoolDb->Open(), saveWrite);
  };
  const http::TSchoolModule module(std::move(options), std::move(routes));
  http::TRequest request;
  request.Method = "POST";
  request.Path = "/api/absences/students/save";
  request.Body = R"({"date": "2026-12-15", "classe": "1م1", "period": "morning", "absences": [)"
                 R"({"ideleve": 1, "nameleve": "بن علي فاطمة", "is_absent": true}]})";
  request.Headers["Authorization"] = "Bearer " + FHarness.UserToken();
  http::TResponse saved;
  std::thread save([&] { module.ProcessRequest(request, saved); });
  saveWrite.WaitForArrival();
  // This is the moment that matters: the record is visible to a run as pending although the save
  // is about to write it.
  ASSERT_EQ(Status()["total_pending"], 1);  // staged, not yet written

  // Started on a thread of its own because it is expected to block until the save has finished.
  std::future<TSyncResult> run = std::async(std::launch::async, [&] {
    const std::unique_ptr<data::TConnection> connection = FHarness.SchoolDb->Open();
    const std::unique_ptr<data::TQuery> q = connection->CreateQuery();
    return FHarness.Services->AbsenceSync->Run(*q);
  });
  // A run that does not wait for the save is done long before this; one that waits is let
  // through by the save going on. Only a fault is timed here, never a correct order.
  (void)run.wait_for(std::chrono::seconds(1));
  // Must come before the join and before run.get, since both wait for work that the paused save
  // holds up.
  saveWrite.Release();
  save.join();
  const TSyncResult result = run.get();
  EXPECT_EQ(saved.Status, 200) << saved.Body;
  // When the run gets its turn, the save has already written and marked the record, so nothing is
  // left for the run to write.
  EXPECT_EQ(result.Students, 0);
  EXPECT_EQ(Count("absanceleve", "ideleve = 1"), 1);
  EXPECT_EQ(Status()["total_pending"], 0);
}

TEST_F(AbsenceSyncTest, TheTimerRunsEveryTenMinutes) {
  Stage(Student(1, "بن علي فاطمة"));
  // The test drives the timer by calling Tick after moving the clock, so no real time passes.
  app::TPeriodicSync timer(*FHarness.Services->AbsenceSync, *FHarness.Clock);
  timer.Tick();  // the first tick notes the time
  EXPECT_EQ(Status()["total_pending"], 1);
  // Five minutes after the first tick a run is not yet due.
  FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 9, 35));
  timer.Tick();
  EXPECT_EQ(Status()["total_pending"], 1);
  // Exactly ten minutes after the first tick counts as due. The tick at 09:35 must not have
  // restarted the interval, or the next run would fall at 09:45.
  FHarness.Clock->Set(TDateTime::FromParts(2026, 12, 15, 9, 40));
  timer.Tick();
  EXPECT_EQ(Status()["total_pending"], 0);
  EXPECT_EQ(Count("absanceleve"), 1);
}

// Over HTTP: the school database refuses writes while a class sheet, a teacher and a supervisor
// are recorded; once it accepts them again, one replay writes each exactly once.
TEST(AbsenceReplayTest, EndToEnd) {
  TModuleHarness h(test::AbsenceSchool());
  h.Clock->Set(TDateTime::FromParts(2026, 12, 15, 9, 30));
  http::THttpServer server(app::CreateModule(*h.Services, ""));
  std::string error;
  // Port 0 lets the system choose a free port; server.Port() gives the real number, so the client
  // can only be made after the start.
  ASSERT_TRUE(server.Start(0, error)) << error;
  httplib::Client client("127.0.0.1", server.Port());
  const httplib::Headers auth = {{"Authorization", "Bearer " + h.UserToken()}};
  // Without an answer the status is given as 0, so the caller's comparison with 200 fails and
  // nothing is read from a missing response.
  const auto post = [&](const std::string& path, const std::string& body) {
    auto r = client.Post(path, auth, body, "application/json");
    EXPECT_TRUE(r) << path;
    return r ? r->status : 0;
  };
  // No answer or any status but 200 gives a default Json, so an error body is never parsed as a
  // day list.
  const auto get = [&](const std::string& path) {
    auto r = client.Get(path, auth);
    return r && r->status == 200 ? Json::parse(r->body) : Json();
  };
  // The supervisors' table exists before the office program takes the database.
  ASSERT_EQ(get("/api/absences/supervisors?date=2026-12-15").size(), 0u);
  // Only inserts are refused. The tables stay readable, so the day lists can still be asked for
  // while the records wait in the store.
  const std::vector<std::string> refuse = {
      "CREATE TRIGGER a BEFORE INSERT ON absanceleve BEGIN SELECT RAISE(ABORT, 'locked'); END",
      "CREATE TRIGGER b BEFORE INSERT ON absancProf BEGIN SELECT RAISE(ABORT, 'locked'); END",
      "CREATE TRIGGER c BEFORE INSERT ON tbl_abs_mochref BEGIN SELECT RAISE(ABORT, 'locked'); END"};
  test::ExecuteSql(h.SchoolDbFile(), refuse);

  EXPECT_EQ(post("/api/absences/students/save",
                 R"({"date": "2026-12-15", "classe": "1م1", "period": "morning", "absences": [)"
                 R"({"ideleve": 1, "nameleve": "بن علي فاطمة", "is_absent": true},)"
                 R"({"ideleve": 2, "nameleve": "قاسمي مصطفى", "is_absent": true}]})"),
            200);
  EXPECT_EQ(post("/api/absences/teachers/save",
                 R"({"date": "2026-12-15", "id_prof": 4, "name": "بوعلام كريم", "s1": "1م1", "obs": "مرض"})"),
            200);
  EXPECT_EQ(post("/api/absences/supervisors/save",
                 R"({"name_mochref": "داودي سمير", "abs_sabah": true, "la_date": "2026-12-15"})"),
            200);
  for (const char* path : {"/api/absences/students?date=2026-12-15", "/api/absences/teachers?date=2026-12-15",
                           "/api/absences/supervisors?date=2026-12-15"}) {
    const Json day = get(path);
    ASSERT_FALSE(day.empty()) << path;
    // Each entry must say that it comes from the store and has not reached the school database
    // yet.
    for (const Json& entry : day) {
      EXPECT_EQ(entry["staged"], true) << path;
      EXPECT_EQ(entry["synced"], false) << path;
    }
  }
  // The sheet stages one record for each absent student: 2 students + 1 teacher + 1 supervisor =
  // 4.
  EXPECT_EQ(get("/api/absences/sync-status")["total_pending"], 4);

  test::ExecuteSql(h.SchoolDbFile(), {"DROP TRIGGER a", "DROP TRIGGER b", "DROP TRIGGER c"});
  auto replay = client.Post("/api/absences/sync-to-access", auth, "", "application/json");
  ASSERT_TRUE(replay);
  const Json result = Json::parse(replay->body);
  EXPECT_EQ(result["total_synced"], 4);
  EXPECT_EQ(result["failed"], 0);
  // The whole object is compared, so a count left in one kind, or an added field, fails too.
  EXPECT_EQ(get("/api/absences/sync-status"),
            Json::parse(R"({"pending_students":0,"pending_teachers":0,"pending_supervisors":0,"total_pending":0})"));
  auto connection = h.SchoolDb->Open();
  auto q = connection->CreateQuery();
  for (const auto& [table, rows] : std::vector<std::pair<std::string, int>>{
           {"absanceleve", 2}, {"absancProf", 1}, {"tbl_abs_mochref", 1}}) {
    q->SetSQL("SELECT COUNT(*) FROM " + table);
    q->Open();
    EXPECT_EQ(q->Fields(0).AsInteger(), rows) << table;
    // The query is reused for the next table, so it is closed before its SQL changes.
    q->Close();
  }
  q->SetSQL("SELECT COUNT(*) FROM absancProf WHERE obs = 'مرض'");
  q->Open();
  EXPECT_EQ(q->Fields(0).AsInteger(), 1);  // the remark came through the replay
  server.Stop();
}

// Stopping the server writes what is pending before the listener goes.
TEST(AbsenceReplayTest, StoppingTheServerWritesWhatIsPending) {
  test::TTempDir dir;
  std::filesystem::create_directories(dir / "db");
  // Despite its suffix this file is a database, not an archive: ExecuteSql creates the school's
  // tables in it.
  test::ExecuteSql(dir / "db" / "DB3.rar", test::AbsenceSchool());
  {
    // The settings have to be on disk before the form is made. The block ends this config object
    // first, so the form reads them from the file.
    config::TServerConfig config(dir / "config.json");
    config.Update([&](config::TServerSettings& s) {
      s.DbDir = (dir / "db").string();
      s.Port = 0;
    });
    config.Save();
  }
  // Lets the form run without a screen or a user: messages are dropped, a question returns the
  // answer passed in with it, and choosing a folder counts as cancelled.
  class TQuietUi final : public platform::TUiPort {
    void ShowBalloon(const std::string&, const std::string&, platform::TBalloonKind) override {}
    void SetTrayHint(const std::string&) override {}
    bool AskYesNo(const std::string&, const std::string&, bool answer) override { return answer; }
    void ShowMessage(const std::string&, const std::string&) override {}
    std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
  };
  app::TServerMainForm form({dir.Path(), dir.Path(), true, false}, std::make_unique<TQuietUi>());
  ASSERT_TRUE(form.FormCreate());
  ASSERT_TRUE(form.IsRunning());
  store::TStagedStudent s;
  s.IdEleve = 1;
  s.NameEleve = "بن علي فاطمة";
  s.DateAbsance = test::kTuesday;
  s.Sessions[0] = true;
  long long id = 0;
  std::string error;
  // Staged directly, past the save route, so no route writes it to the school database and it is
  // still pending when the server is stopped.
  ASSERT_TRUE(form.Services()->Staging->SaveStudent(s, false, id, error));
  form.StopServer();
  // The form's services outlive StopServer, so the store and the school database can still be read
  // through them.
  EXPECT_EQ(form.Services()->Staging->PendingCounts().Total(), 0);
  auto connection = form.Services()->SchoolDb->Open();
  auto q = connection->CreateQuery();
  q->SetSQL("SELECT COUNT(*) FROM absanceleve");
  q->Open();
  EXPECT_EQ(q->Fields(0).AsInteger(), 1);
}

}  // namespace
}  // namespace varenda::school
