#pragma once
// The local store, data.db: the records the school database has no place for (staged absences,
// summons, certificate requests, medical files, room assignments, extra parent contacts).
//
// One connection is kept open under the store lock, with its prepared statements reused. Before
// each operation the store checks that the file is still the one it opened (a deleted or
// replaced data.db is opened, and made, again) and that the schema is complete. The rollback
// journal is kept, so a copy of data.db alone is a whole backup; other processes may open the
// file between operations, and a statement waits up to 5 s for their locks.
//
// Thread safety: every operation runs under FLock; all local-store work of the process is
// serialised. A TStoreSession is valid only inside the operation that received it.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace varenda::store {

// A failure of the store's engine, with its message.
class TStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A prepared statement of the store's connection. Parameters are named (":name"); binding a
// name the statement does not use throws. Reset when handed out again.
class TStatement {
 public:
  explicit TStatement(sqlite3_stmt* statement) : FStatement(statement) {}
  ~TStatement();
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TStatement& Bind(std::string_view name, long long value);
  TStatement& Bind(std::string_view name, std::string_view text);
  TStatement& BindNull(std::string_view name);
  // Binds the value when the statement uses the name, else does nothing: for statements that
  // differ in the columns they set.
  TStatement& BindIfUsed(std::string_view name, std::string_view text);

  // Runs to the next row; false when there is none. Throws TStoreError on failure.
  bool Step();
  // Runs a statement that returns no rows.
  void Execute();

  long long Integer(int column) const;
  std::string Text(int column) const;
  bool IsNull(int column) const;
  int ColumnCount() const;
  std::string ColumnName(int column) const;

  void Reset();

 private:
  int Index(std::string_view name) const;
  [[noreturn]] void Fail() const;

  sqlite3_stmt* FStatement;
};

// What an operation works with while it holds the store lock. Every statement it was handed is
// reset when it ends, however it ends: a statement that stepped to a row would otherwise keep a
// read transaction open until its next use, locking other programs out of data.db and keeping
// this connection on a page cache of a file that may have been replaced since.
class TStoreSession {
 public:
  ~TStoreSession();
  TStoreSession(const TStoreSession&) = delete;
  TStoreSession& operator=(const TStoreSession&) = delete;

  // The prepared form of the text, made once per connection and reused.
  TStatement& Prepare(const std::string& sql);
  // Runs statements that return no rows and take no parameters.
  void Execute(const char* sql);
  long long LastInsertRowId() const;
  // Rows changed by the last statement.
  long long Changes() const;

  // A transaction that rolls back unless committed.
  class TTransaction {
   public:
    explicit TTransaction(TStoreSession& session);
    ~TTransaction();
    void Commit();

   private:
    TStoreSession& FSession;
    bool FDone = false;
  };

 private:
  friend class TDataStorage;
  explicit TStoreSession(class TDataStorage& storage) : FStorage(storage) {}
  TDataStorage& FStorage;
  std::vector<TStatement*> FUsed;
};

class TDataStorage {
 public:
  // Opens (and makes) the store at once, so data.db exists from the program's start; a file
  // that cannot be opened now is tried again by each operation.
  explicit TDataStorage(std::filesystem::path path);
  ~TDataStorage();
  TDataStorage(const TDataStorage&) = delete;
  TDataStorage& operator=(const TDataStorage&) = delete;

  const std::filesystem::path& DBPath() const { return FPath; }

  // Runs the operation under the store lock on the open connection. False with the engine's
  // message when the store cannot be opened or the operation throws; a failed operation leaves
  // an open transaction rolled back.
  bool Run(const std::function<void(TStoreSession&)>& operation, std::string& error);

  // The schema statements, in the order they run; the guarded ones (column additions to tables
  // of older stores) may fail and are skipped.
  struct TSchemaStatement {
    const char* Sql;
    bool Guarded;
  };
  static const std::vector<TSchemaStatement>& Schema();

  // Copies the store into a new file at target through SQLite's online backup, a few pages at a
  // time with the store lock let go in between: operations go on meanwhile, and the copy is
  // still the store as one moment saw it (changes made through this connection are carried into
  // the copy, and a change by another program starts it again). False with the reason.
  bool CopyTo(const std::filesystem::path& target, std::string& error);

  // Holds the store lock with the connection closed, so that data.db and its journal may be
  // replaced; the next operation after it ends opens the new file and completes its schema.
  class TSuspension {
   public:
    explicit TSuspension(TDataStorage& storage);
    ~TSuspension();
    TSuspension(const TSuspension&) = delete;
    TSuspension& operator=(const TSuspension&) = delete;

   private:
    std::unique_lock<std::recursive_mutex> FLock;
  };

 private:
  friend class TStoreSession;

  // Opens the file when it is not open or is no longer the file that was opened, and completes
  // the schema. FLock held. Throws TStoreError.
  void EnsureOpenLocked();
  void CloseLocked();
  // Runs the schema; false when a statement other than a guarded one failed (the rest waits
  // for the next operation).
  bool RunSchemaLocked();

  const std::filesystem::path FPath;
  std::recursive_mutex FLock;
  sqlite3* FDatabase = nullptr;                         // guarded by FLock
  unsigned long long FFileId = 0;                       // guarded by FLock
  bool FSchemaComplete = false;                         // guarded by FLock
  unsigned long long FOpenCount = 0;                    // guarded by FLock; connections opened
  std::map<std::string, std::unique_ptr<TStatement>> FStatements;  // guarded by FLock
};

}  // namespace varenda::store
