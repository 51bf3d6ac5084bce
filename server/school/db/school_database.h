#pragma once
// The school database as this program sees it: where the file is, which connection string
// opens it, and what it contains (the catalog). Routes and stores reach the school database
// only through this object.
//
// Thread safety: every member may be called from any request thread. The chosen connection
// string and the catalog are shared under FLock; connections themselves are never shared.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/database.h"
#include "school/db/answer_cache.h"
#include "school/db/connection_pool.h"
#include "school/db/school_catalog.h"

namespace varenda::config {
class TServerConfig;
}

namespace varenda::school {

// First of "DB3.rar", "db3.rar" present in the folder, else the folder joined with "DB3.rar".
std::string FindDbPath(const std::string& folder);

// The connection candidates for a file path, in the order they are tried: the native SQLite
// form first (it answers at once, yes or no, from the file header), then the four Access
// provider templates.
std::vector<std::string> BuildConnStrings(const std::string& filePath);
// The four Access templates alone, filled with the path.
std::vector<std::string> BuildAccessConnStrings(const std::string& filePath);

// Throws TDbError with "Directory not found: ", "Database file not found in: " or
// "Connection failed: " followed by the folder or the last failure.
void TestConnection(const std::string& folder);
bool ValidateDbPath(const std::string& folder, std::string& error);

class TSchoolDatabase {
 public:
  explicit TSchoolDatabase(const config::TServerConfig& config);

  // The database file of the configured folder.
  std::string DbPath() const;

  // A new connection. The first call after a configuration save (or a change of folder) tries
  // the candidates in order and keeps the first that opens; later calls open that one directly.
  // When none opens, the error is the first Access provider's, as the program's own provider
  // would report it; the failed probe is not repeated for a moment unless the file changes, so
  // a missing database costs every request one file check, not five open attempts. Throws
  // TDbError.
  std::unique_ptr<data::TConnection> Open();

  // True when the database opens: answered from the kept choice while the file is there, else
  // by opening it.
  bool Opens();

  // The connection string in use, probing when none is kept. With no working candidate, the
  // first Access template (not kept). Never throws.
  std::string ConnectionString();

  // What the open database contains, resolved on the given query's connection the first time
  // and kept until the file is replaced (another file id, or another folder) or Forget is
  // called after a statement failed on a missing table or column.
  std::shared_ptr<const TSchoolCatalog> Catalog(data::TQuery& query);
  void ForgetCatalog();

  // Closes the idle connections kept for reuse and forgets the catalog: the file is about to be
  // replaced (a restore), and an open connection would hold it (Windows) or keep reading the
  // old one.
  void ReleaseFile();

  // An answer made from this database alone (nothing of the local store or the caller in it),
  // kept under key while the file is unchanged and for a few seconds at most. See TAnswerCache.
  TAnswerCache::TBody CachedAnswer(const std::string& key, const std::function<TTextBlocks()>& compute);

 private:
  struct TFileStamp {
    bool Exists = false;
    unsigned long long Id = 0;  // inode or file index
    unsigned long long Size = 0;
    long long WriteTime = 0;
    bool operator==(const TFileStamp&) const = default;
  };
  static TFileStamp StampOf(const std::string& path);

  // The settings the choice depends on.
  struct TSource {
    unsigned long long SaveCount = 0;
    std::string Folder;
    bool operator==(const TSource&) const = default;
  };
  TSource CurrentSource() const;
  std::unique_ptr<data::TConnection> Probe(const TSource& source, const std::string& path);
  // A connection of the kept choice; from the pool for the SQLite form.
  std::unique_ptr<data::TConnection> OpenChosen(const std::string& chosen, const TSource& source);

  const config::TServerConfig& FConfig;
  mutable std::mutex FLock;
  TSource FChoiceSource;                        // guarded by FLock
  std::string FConnectionString;                // guarded by FLock; empty: not chosen
  TSource FFailureSource;                       // guarded by FLock
  TFileStamp FFailureStamp;                     // guarded by FLock
  std::string FFailure;                         // guarded by FLock; empty: no failed probe
  std::chrono::steady_clock::time_point FFailedAt;  // guarded by FLock
  std::string FCatalogPath;                     // guarded by FLock
  unsigned long long FCatalogFileId = 0;        // guarded by FLock
  std::shared_ptr<const TSchoolCatalog> FCatalog;  // guarded by FLock
  TAnswerCache FAnswers;
  TConnectionPool FPool;
};

}  // namespace varenda::school
