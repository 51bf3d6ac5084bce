/*
 * Gives the program serialised access to one SQLite database over a single connection that stays
 * open between operations. Run takes the lock, has EnsureOpenLocked open the file and bring its
 * schema up to date, then passes the operation a TStoreSession, which hands out cached TStatement
 * objects. The session resets those statements when it ends, and Run turns exceptions into a false
 * result with a message. CloseLocked drops the statements along with the connection, so a replaced
 * file starts with an empty cache and a fresh schema run. CopyTo and TSuspension share the same
 * lock, and FOpenCount tells a running copy that the connection has changed.
 */
#include "store/data_storage.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <sqlite3.h>

#include "common/files.h"
#include "platform/files.h"

namespace varenda::store {
namespace {

// In milliseconds. The wait happens inside a SQLite call made under FLock, so other threads that
// need the store wait as well.
constexpr int kBusyTimeoutMs = 5000;

// The columns that the three staging tables end with. There is no comma after the last one,
// because the builders put the closing bracket straight after it.
const char* const kStagingCommon =
    "sync_status INTEGER DEFAULT 0, action_type TEXT DEFAULT 'save', synced_at DATETIME, "
    "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP";

// IF NOT EXISTS leaves an existing table as it is, so a column added to this text reaches new
// stores alone. Existing stores need a guarded ALTER TABLE in BuildSchema too, as justify_only and
// last_error have.
std::string StudentsTable() {
  return std::string(
             "CREATE TABLE IF NOT EXISTS staging_abs_students (id INTEGER PRIMARY KEY "
             "AUTOINCREMENT, access_id INTEGER DEFAULT 0, ideleve INTEGER DEFAULT 0, nameleve TEXT "
             "NOT NULL, classe TEXT, dateabsance TEXT NOT NULL, justifie INTEGER DEFAULT 0, "
             "nomb_abs INTEGER DEFAULT 0, obs TEXT, period TEXT, s1 INTEGER DEFAULT 0, s2 INTEGER "
             "DEFAULT 0, s3 INTEGER DEFAULT 0, s4 INTEGER DEFAULT 0, s5 INTEGER DEFAULT 0, s6 "
             "INTEGER DEFAULT 0, s7 INTEGER DEFAULT 0, s8 INTEGER DEFAULT 0, habitation TEXT, sex "
             "TEXT, annescolaire TEXT, semestaire TEXT, ") +
         kStagingCommon + ")";
}

std::string TeachersTable() {
  std::string sql =
      "CREATE TABLE IF NOT EXISTS staging_abs_teachers (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "access_id INTEGER DEFAULT 0, codprof INTEGER DEFAULT 0, namprof TEXT NOT NULL, dateabsance "
      "TEXT NOT NULL, tmodule TEXT, cause TEXT, justifie INTEGER DEFAULT 0, nomb_heur INTEGER "
      "DEFAULT 0, ";
  // Adds "s1 TEXT, " up to "s11 TEXT, ". Each piece ends with a comma and a space so that
  // annescolaire can follow directly. The columns are text here, while the students table has
  // eight integer ones.
  for (int i = 1; i <= 11; ++i)
    sql += "s" + std::to_string(i) + " TEXT, ";
  return sql + "annescolaire TEXT, semestaire TEXT, " + kStagingCommon + ")";
}

std::string SupervisorsTable() {
  return std::string(
             "CREATE TABLE IF NOT EXISTS staging_abs_supervisors (id INTEGER PRIMARY KEY "
             "AUTOINCREMENT, access_id INTEGER DEFAULT 0, name_mochref TEXT NOT NULL, abs_sabah "
             "INTEGER DEFAULT 0, abs_soir INTEGER DEFAULT 0, cause TEXT, la_date TEXT NOT NULL, "
             "travail TEXT, ") +
         kStagingCommon + ")";
}

// Order matters: a table comes before its indexes, and an added column before an index on it, as
// summon_type comes before idx_summons_type. A guarded ALTER fails with a duplicate column when
// the column is already there. For example, a new tbl_eleve_parents_extra is created with classe,
// so its ALTER fails and is passed over, while an older table gains the column that
// idx_extra_classe needs.
std::vector<TDataStorage::TSchemaStatement> BuildSchema() {
  // TSchemaStatement holds a bare pointer, so the built texts must outlive the returned vector; as
  // plain locals they would leave c_str() dangling.
  static const std::string students = StudentsTable();
  static const std::string teachers = TeachersTable();
  static const std::string supervisors = SupervisorsTable();
  return {
      {"CREATE TABLE IF NOT EXISTS teacher_compensations (id INTEGER PRIMARY KEY AUTOINCREMENT, "
       "teacher_name TEXT NOT NULL, class_name TEXT NOT NULL, subject_name TEXT, absence_date TEXT "
       "NOT NULL, absence_time TEXT NOT NULL, comp_date TEXT, comp_time TEXT, status TEXT DEFAULT "
       "'pending', notes TEXT, created_at DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME "
       "DEFAULT CURRENT_TIMESTAMP)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_comp_lookup ON teacher_compensations(teacher_name, "
       "absence_date, absence_time)",
       false},
      {"CREATE TABLE IF NOT EXISTS tbl_eleve_parents_extra (  id INTEGER PRIMARY KEY "
       "AUTOINCREMENT,  file_id INTEGER,  matricule_eleve TEXT,  nom_eleve TEXT,  prenom_eleve "
       "TEXT,  nom_parent TEXT,  prenom_parent TEXT,  lien_parente TEXT,  tel TEXT,  adresse "
       "TEXT,  classe TEXT,  created_at DATETIME DEFAULT CURRENT_TIMESTAMP)",
       false},
      {"ALTER TABLE tbl_eleve_parents_extra ADD COLUMN classe TEXT", true},
      {"CREATE INDEX IF NOT EXISTS idx_extra_matricule ON tbl_eleve_parents_extra(matricule_eleve)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_extra_names ON tbl_eleve_parents_extra(nom_eleve, "
       "prenom_eleve)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_extra_classe ON tbl_eleve_parents_extra(classe)", false},
      {"CREATE TABLE IF NOT EXISTS td_assigned_rooms (id INTEGER PRIMARY KEY AUTOINCREMENT, "
       "class_code TEXT NOT NULL, td_type TEXT NOT NULL, room_name TEXT NOT NULL, updated_at "
       "DATETIME DEFAULT CURRENT_TIMESTAMP, UNIQUE(class_code, td_type))",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_td_assigned_lookup ON td_assigned_rooms(class_code, "
       "td_type)",
       false},
      {"CREATE TABLE IF NOT EXISTS certificate_requests (  id INTEGER PRIMARY KEY AUTOINCREMENT,  "
       "student_id TEXT,  student_name TEXT NOT NULL,  class_name TEXT NOT NULL,  birth_date "
       "TEXT,  request_date TEXT NOT NULL,  requester TEXT NOT NULL,  status TEXT DEFAULT "
       "'pending',  completed_date TEXT,  completed_by TEXT,  notes TEXT,  created_at DATETIME "
       "DEFAULT CURRENT_TIMESTAMP,  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_cert_req_status ON certificate_requests(status)", false},
      {"CREATE INDEX IF NOT EXISTS idx_cert_req_date ON certificate_requests(request_date)", false},
      {"CREATE TABLE IF NOT EXISTS parent_summons (  id INTEGER PRIMARY KEY AUTOINCREMENT,  "
       "student_id TEXT,  student_name TEXT NOT NULL,  class_name TEXT NOT NULL,  parent_name "
       "TEXT,  teacher_id INTEGER DEFAULT 0,  teacher_name TEXT NOT NULL,  subject_name TEXT,  "
       "appointment_date TEXT NOT NULL,  appointment_time TEXT,  issue_date TEXT NOT NULL,  "
       "reason TEXT,  status TEXT DEFAULT 'pending',  arrival_time TEXT,  completed_at TEXT,  "
       "notified_teacher INTEGER DEFAULT 0,  created_by TEXT,  notes TEXT,  created_at DATETIME "
       "DEFAULT CURRENT_TIMESTAMP,  updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_summons_status ON parent_summons(status)", false},
      {"CREATE INDEX IF NOT EXISTS idx_summons_date ON parent_summons(appointment_date)", false},
      {"CREATE INDEX IF NOT EXISTS idx_summons_teacher ON parent_summons(teacher_name)", false},
      {"ALTER TABLE parent_summons ADD COLUMN summon_type TEXT DEFAULT 'parent'", true},
      {"ALTER TABLE parent_summons ADD COLUMN office_name TEXT DEFAULT ''", true},
      {"ALTER TABLE parent_summons ADD COLUMN urgency TEXT DEFAULT 'normal'", true},
      {"ALTER TABLE parent_summons ADD COLUMN teacher_ack INTEGER DEFAULT 0", true},
      {"ALTER TABLE parent_summons ADD COLUMN teacher_ack_at TEXT DEFAULT ''", true},
      {"CREATE INDEX IF NOT EXISTS idx_summons_type ON parent_summons(summon_type)", false},
      {students.c_str(), false},
      {"CREATE INDEX IF NOT EXISTS idx_stg_stud_lookup ON staging_abs_students(dateabsance, "
       "ideleve, nameleve)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_stg_stud_sync ON staging_abs_students(sync_status)", false},
      {teachers.c_str(), false},
      {"CREATE INDEX IF NOT EXISTS idx_stg_teach_lookup ON staging_abs_teachers(dateabsance, "
       "codprof, namprof)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_stg_teach_sync ON staging_abs_teachers(sync_status)", false},
      {supervisors.c_str(), false},
      {"CREATE INDEX IF NOT EXISTS idx_stg_sup_lookup ON staging_abs_supervisors(la_date, "
       "name_mochref)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_stg_sup_sync ON staging_abs_supervisors(sync_status)",
       false},
      {"CREATE TABLE IF NOT EXISTS tbl_eleve_medical (id INTEGER PRIMARY KEY AUTOINCREMENT, "
       "ideleve INTEGER NOT NULL UNIQUE, matricule TEXT, nom TEXT, prenom TEXT, classe TEXT, "
       "blood_type TEXT, has_chronic_disease INTEGER DEFAULT 0, chronic_disease_type TEXT, "
       "has_motor_disability INTEGER DEFAULT 0, motor_disability_type TEXT, medication_location "
       "TEXT, emergency_contact_name TEXT, emergency_contact_phone TEXT, emergency_contact_phone2 "
       "TEXT, daily_recommendations TEXT, emergency_protocol TEXT, notes TEXT, created_at "
       "DATETIME DEFAULT CURRENT_TIMESTAMP, updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_eleve_med_ideleve ON tbl_eleve_medical(ideleve)", false},
      {"CREATE INDEX IF NOT EXISTS idx_eleve_med_classe ON tbl_eleve_medical(classe)", false},
      {"CREATE INDEX IF NOT EXISTS idx_eleve_med_chronic ON tbl_eleve_medical(has_chronic_disease)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_eleve_med_motor ON tbl_eleve_medical(has_motor_disability)",
       false},
      {"CREATE TABLE IF NOT EXISTS tbl_eleve_medical_certificates (id INTEGER PRIMARY KEY "
       "AUTOINCREMENT, ideleve INTEGER NOT NULL, date_certif TEXT, doctor_name TEXT, specialty "
       "TEXT, diagnostic TEXT, duration TEXT, file_name TEXT, file_type TEXT, file_data TEXT, "
       "notes TEXT, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_eleve_med_cert_ideleve ON "
       "tbl_eleve_medical_certificates(ideleve)",
       false},
      // Justifications are records of their own, found by the absence's id; deletes through the
      // endpoints find the record a save left by the same id.
      {"ALTER TABLE staging_abs_students ADD COLUMN justify_only INTEGER DEFAULT 0", true},
      {"CREATE INDEX IF NOT EXISTS idx_stg_stud_access ON staging_abs_students(access_id)", false},
      // A teacher's remark is replayed with the absence.
      {"ALTER TABLE staging_abs_teachers ADD COLUMN obs TEXT", true},
      // Why the last attempt to write a record failed, for the dashboard.
      {"ALTER TABLE staging_abs_students ADD COLUMN last_error TEXT", true},
      {"ALTER TABLE staging_abs_teachers ADD COLUMN last_error TEXT", true},
      {"ALTER TABLE staging_abs_supervisors ADD COLUMN last_error TEXT", true},
      // Polling dashboards ask for the events after the last one they saw: one counter per
      // kind of record, and on each summons the number of its arrival, its acknowledgement and
      // its latest change.
      {"CREATE TABLE IF NOT EXISTS store_events (name TEXT PRIMARY KEY, value INTEGER NOT NULL "
       "DEFAULT 0)",
       false},
      {"ALTER TABLE parent_summons ADD COLUMN event_no INTEGER DEFAULT 0", true},
      {"ALTER TABLE parent_summons ADD COLUMN arrival_event INTEGER DEFAULT 0", true},
      {"ALTER TABLE parent_summons ADD COLUMN ack_event INTEGER DEFAULT 0", true},
      {"CREATE INDEX IF NOT EXISTS idx_summons_arrival_event ON parent_summons(arrival_event)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_summons_ack_event ON parent_summons(ack_event)", false},
      // Who asked for a certificate, by account ("prof_12", "sup_3"): the requester may change
      // the request, and a name is no proof of who someone is.
      {"ALTER TABLE certificate_requests ADD COLUMN requester_id TEXT DEFAULT ''", true},
      // Every class sheet saved, also one with nobody absent, which leaves no trace in the
      // school database: which classes have been marked is read from here.
      {"CREATE TABLE IF NOT EXISTS attendance_sheets (id INTEGER PRIMARY KEY AUTOINCREMENT, "
       "day TEXT NOT NULL, classe TEXT NOT NULL, period TEXT NOT NULL, sessions TEXT NOT NULL "
       "DEFAULT '', saved_by TEXT NOT NULL DEFAULT '', saved_by_name TEXT NOT NULL DEFAULT '', "
       "saved_at TEXT NOT NULL DEFAULT '', absent_count INTEGER NOT NULL DEFAULT 0, "
       "pending_count INTEGER NOT NULL DEFAULT 0, UNIQUE (day, classe, period))",
       false},
      // The sheets applied by the id their browser gave them, so a sheet sent again is applied
      // once.
      {"CREATE TABLE IF NOT EXISTS applied_sheets (sheet_id TEXT PRIMARY KEY, account TEXT NOT "
       "NULL, body_hash TEXT NOT NULL, answer TEXT NOT NULL, applied_at TEXT NOT NULL)",
       false},
      {"CREATE INDEX IF NOT EXISTS idx_applied_sheets_at ON applied_sheets (applied_at)", false},
      // Every write accepted or refused, failed sign-ins and refused access; entries are only
      // ever added, and dropped when older than the retention.
      {"CREATE TABLE IF NOT EXISTS audit_log (id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT NOT "
       "NULL, role TEXT NOT NULL DEFAULT '', account TEXT NOT NULL DEFAULT '', name TEXT NOT NULL "
       "DEFAULT '', address TEXT NOT NULL DEFAULT '', method TEXT NOT NULL DEFAULT '', route TEXT "
       "NOT NULL DEFAULT '', status INTEGER NOT NULL DEFAULT 0, kind TEXT NOT NULL DEFAULT '', "
       "records TEXT NOT NULL DEFAULT '', students TEXT NOT NULL DEFAULT '', summary TEXT NOT "
       "NULL DEFAULT '')",
       false},
      // An edit's values before and after.
      {"ALTER TABLE audit_log ADD COLUMN before_after TEXT NOT NULL DEFAULT ''", true},
      {"CREATE INDEX IF NOT EXISTS idx_audit_at ON audit_log (at)", false},
      {"CREATE INDEX IF NOT EXISTS idx_audit_account ON audit_log (account, id)", false},
      {"CREATE INDEX IF NOT EXISTS idx_audit_kind ON audit_log (kind, id)", false},
      {"CREATE INDEX IF NOT EXISTS idx_audit_name ON audit_log (name, id)", false},
      // The students each entry names, so that a student's history is read through an index.
      {"CREATE TABLE IF NOT EXISTS audit_students (ideleve INTEGER NOT NULL, entry_id INTEGER "
       "NOT NULL, PRIMARY KEY (ideleve, entry_id)) WITHOUT ROWID",
       false},
  };
}

// SQLite gives back a null handle when it cannot allocate the connection, and then there is
// nothing to ask for a message.
std::string ErrorOf(sqlite3* database) {
  return database ? sqlite3_errmsg(database) : "out of memory";
}

}  // namespace

// ---- TStatement ----

TStatement::~TStatement() { sqlite3_finalize(FStatement); }

// The message belongs to the connection's latest call, so this has to run before anything else
// uses the connection.
void TStatement::Fail() const { throw TStoreError(ErrorOf(sqlite3_db_handle(FStatement))); }

// Parameter numbers start at 1, which leaves 0 to mean an unknown name. The name includes its
// colon, and it is copied into a string because SQLite needs a terminating zero that a string_view
// does not promise.
int TStatement::Index(std::string_view name) const {
  const int index = sqlite3_bind_parameter_index(FStatement, std::string(name).c_str());
  if (index == 0) throw TStoreError("No parameter " + std::string(name) + " in the statement");
  return index;
}

// SQLite refuses to bind on a statement that has been stepped and not reset, and that refusal is
// thrown here. Returning the statement lets calls be chained.
TStatement& TStatement::Bind(std::string_view name, long long value) {
  if (sqlite3_bind_int64(FStatement, Index(name), value) != SQLITE_OK) Fail();
  return *this;
}

TStatement& TStatement::Bind(std::string_view name, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's text may go away before
  // Step. A view whose data pointer is null, such as a default-constructed one, binds NULL,
  // whereas a view of "" binds empty text.
  if (sqlite3_bind_text(FStatement, Index(name), text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    Fail();
  return *this;
}

TStatement& TStatement::BindNull(std::string_view name) {
  if (sqlite3_bind_null(FStatement, Index(name)) != SQLITE_OK) Fail();
  return *this;
}

TStatement& TStatement::BindIfUsed(std::string_view name, std::string_view text) {
  // Looks the name up itself, since Index would throw for a missing one.
  if (sqlite3_bind_parameter_index(FStatement, std::string(name).c_str()) != 0) Bind(name, text);
  return *this;
}

bool TStatement::Step() {
  const int result = sqlite3_step(FStatement);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  // Fail does not return, so a busy timeout or a broken constraint leaves as a TStoreError and
  // cannot be mistaken for the end of the rows.
  Fail();
}

void TStatement::Execute() {
  // Steps until SQLite reports the end, so rows that a statement does return are passed over and
  // it is not left halfway with a lock held.
  while (Step()) {
  }
}

// Columns count from 0, unlike parameters. NULL reads as 0, so use IsNull where the two must be
// told apart.
long long TStatement::Integer(int column) const { return sqlite3_column_int64(FStatement, column); }

std::string TStatement::Text(int column) const {
  // The text is fetched before its length because this call may convert the value: an integer 42
  // becomes "42", and the byte count then gives 2. Taking the length from SQLite also keeps zero
  // bytes inside the text.
  const unsigned char* text = sqlite3_column_text(FStatement, column);
  // NULL and empty text both come back as an empty string.
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(FStatement, column)));
}

// Ask this before Text or Integer on the same column, because SQLite leaves the reported type
// undefined once it has converted a value.
bool TStatement::IsNull(int column) const {
  return sqlite3_column_type(FStatement, column) == SQLITE_NULL;
}

int TStatement::ColumnCount() const { return sqlite3_column_count(FStatement); }

std::string TStatement::ColumnName(int column) const {
  // SQLite returns null for a column out of range or when memory runs out.
  const char* name = sqlite3_column_name(FStatement, column);
  return name ? name : "";
}

void TStatement::Reset() {
  // The result is ignored because it repeats the error of the last step, which Step has already
  // thrown.
  sqlite3_reset(FStatement);
  // A reset alone keeps the bound values, so a parameter left out in the next use would silently
  // take the previous one; cleared, it reads as NULL.
  sqlite3_clear_bindings(FStatement);
}

// ---- TStoreSession ----

TStoreSession::~TStoreSession() {
  // The statements belong to the storage's cache, so this has to happen before CloseLocked empties
  // it. When an operation throws, the session is destroyed before Run's catch block, so the
  // statements are already reset when the rollback there runs.
  for (TStatement* statement : FUsed) statement->Reset();
}

TStatement& TStoreSession::Prepare(const std::string& sql) {
  // The key is the exact text. Values written into the SQL would add an entry for each variant
  // until the connection closes, so pass them as parameters.
  auto& cached = FStorage.FStatements[sql];
  if (!cached) {
    sqlite3_stmt* statement = nullptr;
    // The persistent flag tells SQLite that the statement will be kept for long. Just the first
    // statement in the text is compiled, since the tail pointer is not asked for.
    if (sqlite3_prepare_v3(FStorage.FDatabase, sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
      // The lookup above has already made an empty entry, which is taken out again. After this the
      // reference is dangling and must not be used.
      FStorage.FStatements.erase(sql);
      throw TStoreError(ErrorOf(FStorage.FDatabase));
    }
    // The TStatement owns the handle from here and finalises it when the cache is cleared.
    cached = std::make_unique<TStatement>(statement);
  } else {
    // The same text gives the same object, so preparing it again while its rows are being read
    // restarts it and drops its bindings. A nested query needs a different text.
    cached->Reset();
  }
  // Listed once per session, however often the operation prepares it.
  if (std::find(FUsed.begin(), FUsed.end(), cached.get()) == FUsed.end())
    FUsed.push_back(cached.get());
  return *cached;
}

void TStoreSession::Execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(FStorage.FDatabase, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied before the free, because the message is in memory that SQLite allocated.
    const std::string text = message ? message : ErrorOf(FStorage.FDatabase);
    sqlite3_free(message);
    throw TStoreError(text);
  }
}

// The value belongs to the connection and survives between operations. Read it right after an
// insert that took place: an ignored insert leaves the earlier id here.
long long TStoreSession::LastInsertRowId() const {
  return sqlite3_last_insert_rowid(FStorage.FDatabase);
}

// Counts the latest INSERT, UPDATE or DELETE; a SELECT in between does not set it back to 0.
long long TStoreSession::Changes() const { return sqlite3_changes64(FStorage.FDatabase); }

TStoreSession::TTransaction::TTransaction(TStoreSession& session) : FSession(session) {
  // IMMEDIATE takes the write lock now, so waiting for another program happens here, before any
  // work, and not at the first write after some reads. Transactions do not nest: a second BEGIN
  // throws, and as that object was never constructed, its destructor does not roll back the outer
  // transaction.
  FSession.Execute("BEGIN IMMEDIATE");
}

TStoreSession::TTransaction::~TTransaction() {
  if (FDone) return;
  char* ignored = nullptr;
  // Calls SQLite directly because Execute may throw, and an exception leaving a destructor ends
  // the program.
  sqlite3_exec(FSession.FStorage.FDatabase, "ROLLBACK", nullptr, nullptr, &ignored);
  sqlite3_free(ignored);
}

void TStoreSession::TTransaction::Commit() {
  FSession.Execute("COMMIT");
  // Set after COMMIT has succeeded; if it throws, for instance on a busy file, the destructor
  // still rolls back.
  FDone = true;
}

// ---- TDataStorage ----

const std::vector<TDataStorage::TSchemaStatement>& TDataStorage::Schema() {
  // Built at the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const std::vector<TSchemaStatement> schema = BuildSchema();
  return schema;
}

TDataStorage::TDataStorage(std::filesystem::path path) : FPath(std::move(path)) {
  std::lock_guard lock(FLock);
  try {
    EnsureOpenLocked();
  } catch (const TStoreError&) {
    // Tried again by the first operation.
  }
}

TDataStorage::~TDataStorage() {
  std::lock_guard lock(FLock);
  CloseLocked();
}

void TDataStorage::CloseLocked() {
  // The statements must be finalised first, since sqlite3_close_v2 puts off the real close while
  // any of them remains.
  FStatements.clear();
  if (FDatabase) sqlite3_close_v2(FDatabase);
  FDatabase = nullptr;
  FFileId = 0;
  // The next file may lack tables or columns, so the schema has to run again. FOpenCount is left
  // alone on purpose: it must keep rising for CopyTo to notice a new connection.
  FSchemaComplete = false;
}

void TDataStorage::EnsureOpenLocked() {
  // A file deleted or replaced since it was opened is opened (and made) again, so the
  // operation writes where the administrator will look.
  if (FDatabase && platform::FileIdentity(FPath) != FFileId) CloseLocked();
  if (!FDatabase) {
    sqlite3* database = nullptr;
    const int opened = sqlite3_open_v2(PathToUtf8(FPath).c_str(), &database,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK) {
      // A failed open normally still gives a handle. It holds the message, so it is read first and
      // then closed.
      const std::string error = ErrorOf(database);
      sqlite3_close_v2(database);
      throw TStoreError(error);
    }
    FDatabase = database;
    ++FOpenCount;
    sqlite3_busy_timeout(FDatabase, kBusyTimeoutMs);
    // Still a rollback journal (a copy of data.db alone is a whole backup between operations),
    // but the journal file is emptied rather than made and deleted at every commit.
    sqlite3_exec(FDatabase, "PRAGMA journal_mode=TRUNCATE", nullptr, nullptr, nullptr);
    // Read after the open, which may just have created the file. This is the value the next
    // operation compares with.
    FFileId = platform::FileIdentity(FPath);
  }
  // A failed schema run does not throw: the flag stays false, the operation goes ahead with the
  // tables that exist, and the next operation runs the schema again from the start.
  if (!FSchemaComplete) FSchemaComplete = RunSchemaLocked();
}

bool TDataStorage::RunSchemaLocked() {
  for (const TSchemaStatement& statement : Schema()) {
    char* message = nullptr;
    const int result = sqlite3_exec(FDatabase, statement.Sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    // Stops at the first unguarded failure, because later statements may depend on it. What has
    // already run stays, as there is no surrounding transaction, and the IF NOT EXISTS forms do
    // nothing when repeated. A guarded failure is passed over whatever its cause.
    if (result != SQLITE_OK && !statement.Guarded) return false;
  }
  return true;
}

bool TDataStorage::CopyTo(const std::filesystem::path& target, std::string& error) {
  // Pages copied per step: small enough that an operation waits for one step at most a few
  // milliseconds.
  constexpr int kPagesPerStep = 256;
  std::error_code ignored;
  // Clears a leftover file so that the copy starts fresh; having nothing to remove is fine.
  std::filesystem::remove(target, ignored);
  sqlite3* copy = nullptr;
  if (sqlite3_open_v2(PathToUtf8(target).c_str(), &copy,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    error = ErrorOf(copy);
    sqlite3_close_v2(copy);
    return false;
  }
  sqlite3_backup* backup = nullptr;
  unsigned long long openCount = 0;
  {
    std::lock_guard lock(FLock);
    try {
      EnsureOpenLocked();
    } catch (const TStoreError& failure) {
      error = failure.what();
      sqlite3_close_v2(copy);
      return false;
    }
    // Remembers which connection the backup reads from. If the store is reopened, a count of 3
    // becomes 4 and the loop below gives up.
    openCount = FOpenCount;
    backup = sqlite3_backup_init(copy, "main", FDatabase, "main");
  }
  if (backup == nullptr) {
    // SQLite records a failed backup start on the destination handle, so the message is taken from
    // the copy.
    error = ErrorOf(copy);
    sqlite3_close_v2(copy);
    return false;
  }
  int result = SQLITE_OK;
  for (;;) {
    {
      std::lock_guard lock(FLock);
      // The null check covers a suspension that has closed the connection while nothing has
      // reopened it yet, when the count is still the same.
      if (FOpenCount != openCount || FDatabase == nullptr) {
        // The file was replaced (a restore) or closed meanwhile: this copy shows neither.
        result = SQLITE_ABORT;
      } else {
        // A file of 1000 pages takes four steps: three of 256 and a last one of 232, which returns
        // SQLITE_DONE.
        result = sqlite3_backup_step(backup, kPagesPerStep);
      }
      // OK means pages remain, and BUSY or LOCKED can be tried again; anything else, SQLITE_DONE
      // included, ends the copy. The backup is finished while the lock is held, because that call
      // also touches the source connection.
      if (result != SQLITE_OK && result != SQLITE_BUSY && result != SQLITE_LOCKED) {
        sqlite3_backup_finish(backup);
        break;
      }
    }
    // Another program holds the file: wait a little rather than spin; else let the operations
    // waiting for the lock in before the next step.
    if (result == SQLITE_OK)
      std::this_thread::yield();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool done = result == SQLITE_DONE;
  // The text comes from the result code and not from the connection, which other threads may have
  // used since the lock was let go.
  if (!done)
    error = result == SQLITE_ABORT ? "data.db was replaced during the copy" : sqlite3_errstr(result);
  const bool closed = sqlite3_close_v2(copy) == SQLITE_OK;
  if (done && !closed) {
    error = "the copy of data.db could not be closed";
    return false;
  }
  // A partial copy is removed so that it cannot be taken for a backup; the handle was closed
  // first.
  if (!done) std::filesystem::remove(target, ignored);
  return done;
}

// The member lock is taken before the body closes the connection and is let go when the object is
// destroyed. The mutex is recursive, so the holding thread must not call Run meanwhile: it would
// get through and reopen the file.
TDataStorage::TSuspension::TSuspension(TDataStorage& storage) : FLock(storage.FLock) {
  storage.CloseLocked();
}

TDataStorage::TSuspension::~TSuspension() = default;

bool TDataStorage::Run(const std::function<void(TStoreSession&)>& operation, std::string& error) {
  std::lock_guard lock(FLock);
  try {
    EnsureOpenLocked();
    // Declared after the lock, so it is destroyed first and resets its statements while the lock
    // is still held.
    TStoreSession session(*this);
    operation(session);
    return true;
  } catch (const std::exception& failure) {
    error = failure.what();
    // Autocommit is off while a transaction is open. A TTransaction has already rolled back by
    // now, so this catches a BEGIN that the operation issued through Execute. FDatabase is null
    // here when the open itself failed.
    if (FDatabase && !sqlite3_get_autocommit(FDatabase)) {
      char* ignored = nullptr;
      sqlite3_exec(FDatabase, "ROLLBACK", nullptr, nullptr, &ignored);
      sqlite3_free(ignored);
    }
    return false;
  }
}

}  // namespace varenda::store
