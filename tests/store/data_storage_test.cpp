/*
 * Drives TDataStorage and TAbsenceStaging over real SQLite files in temporary folders. The first
 * tests look at the store itself: the schema it makes, the columns it adds to an older file, and
 * what happens when the file is deleted or cannot be opened. The StagingTest fixture then puts
 * saves, deletes, whole sheets and threads through the staging object and reads the outcome back
 * from the lists and the pending counts. Its records all carry the date 2026-12-15, so the list
 * for that date is the whole table.
 */
#include "store/data_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "store/absence_staging.h"
#include "support/school_fixture.h"
#include "support/temp_dir.h"

namespace varenda::store {
namespace {

using test::TTempDir;

// Reads sqlite_master, where type is "table" or "index". The filter drops SQLite's own entries,
// such as sqlite_sequence and automatic indexes, which would otherwise upset the exact comparison
// of table names.
std::set<std::string> Names(TDataStorage& storage, const char* type) {
  std::set<std::string> names;
  std::string error;
  EXPECT_TRUE(storage.Run(
      [&](TStoreSession& session) {
        TStatement& list = session.Prepare(
            "SELECT name FROM sqlite_master WHERE type = :t AND name NOT LIKE 'sqlite_%'");
        list.Bind(":t", type);
        while (list.Step()) names.insert(list.Text(0));
      },
      error))
      << error;
  return names;
}

std::set<std::string> Columns(TDataStorage& storage, const std::string& table) {
  std::set<std::string> columns;
  std::string error;
  storage.Run(
      [&](TStoreSession& session) {
        TStatement& list = session.Prepare("SELECT name FROM pragma_table_info(:t)");
        list.Bind(":t", table);
        while (list.Step()) columns.insert(list.Text(0));
      },
      error);
  return columns;
}

TEST(DataStorageTest, MakesEveryTableAndIndex) {
  TTempDir dir;
  TDataStorage storage(dir / "data.db");
  // The file must exist once the constructor returns, before any operation has run.
  EXPECT_TRUE(std::filesystem::exists(dir / "data.db"));
  // The whole set is compared, so a table added to the store has to be added here too. The indexes
  // below are looked up one by one, and an extra index passes unnoticed.
  EXPECT_EQ(Names(storage, "table"),
            (std::set<std::string>{"teacher_compensations", "tbl_eleve_parents_extra",
                                   "td_assigned_rooms", "certificate_requests", "parent_summons",
                                   "staging_abs_students", "staging_abs_teachers",
                                   "staging_abs_supervisors", "tbl_eleve_medical",
                                   "tbl_eleve_medical_certificates", "store_events",
                                   "attendance_sheets", "applied_sheets", "audit_log",
                                   "audit_students"}));
  const std::set<std::string> indexes = Names(storage, "index");
  for (const char* index :
       {"idx_comp_lookup", "idx_extra_matricule", "idx_extra_names", "idx_extra_classe",
        "idx_td_assigned_lookup", "idx_cert_req_status", "idx_cert_req_date", "idx_summons_status",
        "idx_summons_date", "idx_summons_teacher", "idx_summons_type", "idx_stg_stud_lookup",
        "idx_stg_stud_sync", "idx_stg_teach_lookup", "idx_stg_teach_sync", "idx_stg_sup_lookup",
        "idx_stg_sup_sync", "idx_eleve_med_ideleve", "idx_eleve_med_classe",
        "idx_eleve_med_chronic", "idx_eleve_med_motor", "idx_eleve_med_cert_ideleve",
        "idx_stg_stud_access", "idx_applied_sheets_at", "idx_audit_at", "idx_audit_account",
        "idx_audit_kind", "idx_audit_name"})
    EXPECT_EQ(indexes.count(index), 1u) << index;
}

// A store made by an older version gains the later columns; a column that is already there is
// no obstacle to the rest.
TEST(DataStorageTest, OlderStoresGainTheLaterColumns) {
  TTempDir dir;
  // The old file is complete before TDataStorage opens it. Its tables lack the later columns and
  // have no indexes, and one row is already present, so the upgrade has to work on a table that
  // holds data.
  test::ExecuteSql(dir / "data.db",
                   {"CREATE TABLE parent_summons (id INTEGER PRIMARY KEY AUTOINCREMENT, student_id "
                    "TEXT, student_name TEXT NOT NULL, class_name TEXT NOT NULL, teacher_name TEXT "
                    "NOT NULL, appointment_date TEXT NOT NULL, issue_date TEXT NOT NULL, status "
                    "TEXT DEFAULT 'pending')",
                    "CREATE TABLE tbl_eleve_parents_extra (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "matricule_eleve TEXT, nom_eleve TEXT, prenom_eleve TEXT, classe TEXT)",
                    // The table as the first versions made it, before justifications had a
                    // kind of their own.
                    "CREATE TABLE staging_abs_students (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "access_id INTEGER DEFAULT 0, ideleve INTEGER DEFAULT 0, nameleve TEXT NOT "
                    "NULL, classe TEXT, dateabsance TEXT NOT NULL, justifie INTEGER DEFAULT 0, "
                    "nomb_abs INTEGER DEFAULT 0, obs TEXT, period TEXT, s1 INTEGER DEFAULT 0, s2 "
                    "INTEGER DEFAULT 0, s3 INTEGER DEFAULT 0, s4 INTEGER DEFAULT 0, s5 INTEGER "
                    "DEFAULT 0, s6 INTEGER DEFAULT 0, s7 INTEGER DEFAULT 0, s8 INTEGER DEFAULT 0, "
                    "habitation TEXT, sex TEXT, annescolaire TEXT, semestaire TEXT, sync_status "
                    "INTEGER DEFAULT 0, action_type TEXT DEFAULT 'save', synced_at DATETIME, "
                    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT "
                    "CURRENT_TIMESTAMP)",
                    "INSERT INTO staging_abs_students (nameleve, dateabsance) VALUES ('x', "
                    "'2026-12-15')"});
  TDataStorage storage(dir / "data.db");
  const std::set<std::string> summons = Columns(storage, "parent_summons");
  for (const char* column : {"summon_type", "office_name", "urgency", "teacher_ack", "teacher_ack_at"})
    EXPECT_EQ(summons.count(column), 1u) << column;
  EXPECT_EQ(Columns(storage, "staging_abs_students").count("justify_only"), 1u);
  // The table was there already, so this shows that indexes are also made for tables the store did
  // not create itself.
  EXPECT_EQ(Names(storage, "index").count("idx_extra_classe"), 1u);
  EXPECT_EQ(Names(storage, "index").count("idx_stg_stud_access"), 1u);
  // Old records read with the defaults of the new columns.
  TAbsenceStaging staging(storage);
  // The row was inserted with just a name and a date, so columns such as classe and obs are NULL
  // and still have to be readable.
  const auto records = staging.StudentsForDate("2026-12-15");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].JustifyOnly);
}

TEST(DataStorageTest, ADeletedStoreIsMadeAgainByTheNextOperation) {
  TTempDir dir;
  TDataStorage storage(dir / "data.db");
  TAbsenceStaging staging(storage);
  TStagedStudent record;
  record.NameEleve = "أ";
  record.DateAbsance = "2026-12-15";
  long long id = 0;
  std::string error;
  ASSERT_TRUE(staging.SaveStudent(record, false, id, error)) << error;
  // On POSIX systems a removed file stays usable through an open connection. Without a check for
  // the missing file, the next save could succeed in a file nobody can find any more.
  std::filesystem::remove(dir / "data.db");
  ASSERT_TRUE(staging.SaveStudent(record, false, id, error)) << error;
  EXPECT_TRUE(std::filesystem::exists(dir / "data.db"));
  // Saving the same record again updates it, so the count would be 1 in the old file as well. The
  // existence check above is what shows that a new file was made.
  EXPECT_EQ(staging.PendingCounts().Students, 1);
}

TEST(DataStorageTest, AnUnopenableStoreReadsAsEmpty) {
  TTempDir dir;
  std::filesystem::create_directories(dir / "data.db");  // a folder where the file should be
  TDataStorage storage(dir / "data.db");
  TAbsenceStaging staging(storage);
  bool ok = true;
  // The counts are zero both for an empty store and for one that failed; only the flag tells the
  // two apart.
  const TPendingCounts counts = staging.PendingCounts(&ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(counts.ToJSON().dump(),
            R"({"pending_students":0,"pending_teachers":0,"pending_supervisors":0,"total_pending":0})");
  std::string error;
  // The lists report failure the same way, through the optional error text beside an empty result.
  EXPECT_TRUE(staging.PendingStudents(&error).empty());
  EXPECT_FALSE(error.empty());
}

// Gives each test a fresh store with one staging object over it, plus helpers to build and save a
// student record.
class StagingTest : public ::testing::Test {
 protected:
  StagingTest() : FStorage(FDir / "data.db"), FStaging(FStorage) {}

  // Fills a record with one absence covering sessions 1 and 2, so that a later delete has
  // something to clear. An accessId of 0 means the record has no counterpart in the school
  // database yet.
  static TStagedStudent Student(long long ideleve, const std::string& name, long long accessId = 0) {
    TStagedStudent s;
    s.IdEleve = ideleve;
    s.NameEleve = name;
    s.AccessId = accessId;
    s.DateAbsance = "2026-12-15";
    s.Classe = "أولى 1";
    s.NombAbs = 1;
    s.Sessions = {true, true, false, false, false, false, false, false};
    return s;
  }
  // Returns the id that SaveStudent reports: positive for a record that was written, 0 when a
  // delete leaves no record. Starting from -1 keeps an id that was never set distinct from both.
  long long Save(const TStagedStudent& s, bool isDelete = false) {
    long long id = -1;
    std::string error;
    EXPECT_TRUE(FStaging.SaveStudent(s, isDelete, id, error)) << error;
    return id;
  }

  // The order of these fields matters: the storage needs the folder's path and the staging needs
  // the storage. Destruction runs in reverse, so the folder goes last.
  TTempDir FDir;
  TDataStorage FStorage;
  TAbsenceStaging FStaging;
};

TEST_F(StagingTest, SaveRules) {
  // A save under the same name and date updates the record and keeps its access id.
  const long long first = Save(Student(0, "بن علي فاطمة", 41));
  // With ideleve 0 in both saves, the match rests on the name and date. The second save offers
  // access id 77, but the stored 41 wins.
  EXPECT_EQ(Save(Student(0, "بن علي فاطمة", 77)), first);
  auto records = FStaging.StudentsForDate("2026-12-15");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].AccessId, 41);

  // A delete of a record with an access id keeps it as a pending delete, sessions cleared.
  FStaging.MarkSynced(TAbsenceKind::Student, first, 0);
  // The record has to be synced first; otherwise the return to status 0 after the delete would
  // prove nothing.
  EXPECT_EQ(FStaging.StudentsForDate("2026-12-15")[0].SyncStatus, 1);
  EXPECT_EQ(FStaging.StudentsForDate("2026-12-15")[0].AccessId, 41);  // mark with 0 keeps it
  // This request carries no access id of its own. The 41 in the stored record is what makes the
  // delete a pending one.
  EXPECT_EQ(Save(Student(0, "بن علي فاطمة"), true), first);
  records = FStaging.StudentsForDate("2026-12-15");
  EXPECT_EQ(records[0].ActionType, "delete");
  EXPECT_EQ(records[0].SyncStatus, 0);
  EXPECT_EQ(records[0].NombAbs, 0);
  for (bool session : records[0].Sessions) EXPECT_FALSE(session);

  // A delete of a record that never reached the school database removes it.
  const long long local = Save(Student(5, "قاسمي مصطفى"));
  EXPECT_GT(local, 0);
  // The returned 0 says that no record is left to sync. The one still listed below is the pending
  // delete from the steps above.
  EXPECT_EQ(Save(Student(5, "قاسمي مصطفى"), true), 0);
  EXPECT_EQ(FStaging.StudentsForDate("2026-12-15").size(), 1u);

  // A delete with an access id and no record leaves a tombstone.
  const long long tomb = Save(Student(9, "حداد سوسن", 88), true);
  EXPECT_GT(tomb, 0);
  const auto pending = FStaging.PendingStudents();
  // The two are the delete of the first record and the new tombstone, which comes second because
  // it was staged later.
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[1].ActionType, "delete");
  EXPECT_EQ(pending[1].AccessId, 88);
  // A delete of nothing known writes nothing and still succeeds.
  EXPECT_EQ(Save(Student(10, "لا أحد"), true), 0);
  EXPECT_EQ(FStaging.PendingCounts().Students, 2);
}

TEST_F(StagingTest, RecordDeleteByKind) {
  long long id = -1;
  std::string error;
  // The three accepted calls spell the kind as "Student", "TEACHER" and "supervisor", so letter
  // case does not matter.
  EXPECT_TRUE(FStaging.RecordDelete("Student", 12, "2026-12-15", "س", 0, id, error));
  EXPECT_GT(id, 0);
  EXPECT_FALSE(FStaging.RecordDelete("parent", 12, "2026-12-15", "س", 0, id, error));
  EXPECT_EQ(error, "Unknown absence type: parent");
  // The id still held the positive value of the first call, so 0 shows that a refusal resets it.
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(FStaging.RecordDelete("TEACHER", 3, "2026-12-15", "ب", 4, id, error));
  EXPECT_TRUE(FStaging.RecordDelete("supervisor", 5, "2026-12-15", "ج", 0, id, error));
  const TPendingCounts counts = FStaging.PendingCounts();
  EXPECT_EQ(counts.ToJSON().dump(),
            R"({"pending_students":1,"pending_teachers":1,"pending_supervisors":1,"total_pending":3})");
}

// A sheet is staged whole or not at all.
TEST_F(StagingTest, ASheetIsOneTransaction) {
  // The trailing 0 of each entry is its StagingId, which SaveStudents fills in after staging the
  // sheet.
  std::vector<TStudentSave> saves = {{Student(1, "أ"), false, 0}, {Student(2, "ب"), false, 0}};
  std::string error;
  ASSERT_TRUE(FStaging.SaveStudents(saves, error)) << error;
  EXPECT_GT(saves[0].StagingId, 0);
  EXPECT_GT(saves[1].StagingId, saves[0].StagingId);
  // The first list pairs a staging id with the access id it received, here 31; the second names
  // records to drop. One call does both, leaving a single record.
  EXPECT_TRUE(FStaging.MarkStudents({{saves[0].StagingId, 31}}, {saves[1].StagingId}, error));
  auto records = FStaging.StudentsForDate("2026-12-15");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].AccessId, 31);

  // The trigger lets the first student in and refuses the second. RAISE(ABORT) undoes only the
  // failing statement, so the first row disappears only if the whole sheet is rolled back.
  test::ExecuteSql(FDir / "data.db", {"CREATE TRIGGER refuse BEFORE INSERT ON staging_abs_students "
                                      "WHEN NEW.nameleve = 'ج' BEGIN SELECT RAISE(ABORT, 'no'); END"});
  std::vector<TStudentSave> refused = {{Student(3, "د"), false, 0}, {Student(4, "ج"), false, 0}};
  EXPECT_FALSE(FStaging.SaveStudents(refused, error));
  EXPECT_EQ(error, "no");
  // The first insert had succeeded before the rollback, so its id must not reach the caller.
  EXPECT_EQ(refused[0].StagingId, 0);
  EXPECT_EQ(FStaging.StudentsForDate("2026-12-15").size(), 1u);
}

TEST_F(StagingTest, RetiringByTheAbsenceId) {
  const long long saved = Save(Student(1, "أ", 51));
  long long justification = 0;
  std::string error;
  // The justification becomes a record of its own beside the save, although both refer to absence
  // 51.
  ASSERT_TRUE(FStaging.StageJustification(51, "2026-12-15", true, "شهادة", justification, error));
  EXPECT_NE(justification, saved);
  long long carrier = 0;
  ASSERT_TRUE(FStaging.RetireByAccessId(TAbsenceKind::Student, 51, carrier, error)) << error;
  // Two records refer to absence 51; the delete is carried by the saved one.
  EXPECT_EQ(carrier, saved);
  const auto pending = FStaging.PendingStudents();
  ASSERT_EQ(pending.size(), 1u);  // the justification went with it
  EXPECT_EQ(pending[0].ActionType, "delete");
  // An absence the store never saw gets a tombstone of its own.
  ASSERT_TRUE(FStaging.RetireByAccessId(TAbsenceKind::Student, 52, carrier, error));
  // A second unknown absence shows that tombstones without a name stay apart by access id: 51, 52
  // and 53 make three pending records.
  ASSERT_TRUE(FStaging.RetireByAccessId(TAbsenceKind::Student, 53, carrier, error));
  EXPECT_EQ(FStaging.PendingCounts().Students, 3);
}

// Request threads stage absences and sheets while others read the lists, and a second
// connection (another copy of the store, as another program would open data.db) writes too.
TEST_F(StagingTest, ConcurrentSavesSheetsAndReads) {
  constexpr int kSaves = 15;
  TDataStorage other(FDir / "data.db");
  TAbsenceStaging otherStaging(other);
  // Several threads count into this, so it is atomic; the total is checked once they have all
  // finished.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      TAbsenceStaging& staging = t == 0 ? FStaging : otherStaging;
      for (int i = 0; i < kSaves; ++i) {
        long long id = 0;
        std::string error;
        // The ids run from 1000 to 1014 in one thread and from 2000 to 2014 in the other, clear of
        // the sheets' 3000 to 3029. No save updates another's record, though names and dates
        // repeat.
        if (!staging.SaveStudent(Student(1000 * (t + 1) + i, "ت"), false, id, error) || id <= 0)
          ++failures;
      }
    });
  threads.emplace_back([&] {
    for (int i = 0; i < kSaves; ++i) {
      std::vector<TStudentSave> sheet = {{Student(3000 + 2 * i, "أ"), false, 0},
                                         {Student(3001 + 2 * i, "ب"), false, 0}};
      std::string error;
      if (!FStaging.SaveStudents(sheet, error) || sheet[0].StagingId <= 0) ++failures;
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kSaves; ++i) {
      std::string error;
      FStaging.StudentsForDate("2026-12-15", &error);
      bool ok = false;
      FStaging.PendingCounts(&ok);
      if (!error.empty() || !ok) ++failures;
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // Two savers stage 15 each and the sheets stage 15 pairs: 15 + 15 + 30 = 60, which is 4 * 15. A
  // lost or merged record would lower the count.
  EXPECT_EQ(FStaging.PendingCounts().Students, 4 * kSaves);
}

}  // namespace
}  // namespace varenda::store
