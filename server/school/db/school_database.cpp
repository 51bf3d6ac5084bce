/*
 * Finds the database file in the configured folder, works out which connection string opens it,
 * and remembers that choice with the settings it was made under. Open reuses the choice while the
 * settings match and probes otherwise. SQLite connections then come from FPool and computed
 * answers from FAnswers, both keyed by the file's stamp, so a changed file leads to new ones.
 * FLock guards the remembered choice, failure and catalog; it is not held while a connection is
 * opened or the catalog is probed.
 */
#include "school/db/school_database.h"

#include <system_error>

#include "common/files.h"
#include "config/server_config.h"
#include "data/connection_string.h"
#include "platform/files.h"

namespace varenda::school {
namespace fs = std::filesystem;
namespace {

constexpr const char* kAccessTemplates[] = {
    "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s;Persist Security Info=False;",
    "Provider=Microsoft.ACE.OLEDB.16.0;Data Source=%s;Persist Security Info=False;",
    "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%s;Persist Security Info=False;",
    "Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=%s;",
};

// A failed probe is not repeated within this time unless the file changes: the office program
// may hold the file for a moment, but a missing or foreign file would otherwise cost every
// request five attempts to open it.
constexpr auto kRetryAfterFailure = std::chrono::seconds(2);
constexpr auto kAnswerMaxAge = std::chrono::seconds(5);

// The pattern must contain %s: without it find returns npos and replace throws std::out_of_range.
std::string Fill(const char* pattern, const std::string& path) {
  std::string text = pattern;
  text.replace(text.find("%s"), 2, path);
  return text;
}

std::unique_ptr<data::TConnection> TryOpen(const std::string& connectionString,
                                           std::string& error) {
  try {
    return data::OpenConnection(connectionString);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

}  // namespace

std::string FindDbPath(const std::string& folder) {
  const fs::path dir = PathFromUtf8(folder);
  for (const char* name : {"DB3.rar", "db3.rar"}) {
    if (FileExists(dir / name)) return PathToUtf8(dir / name);
  }
  // With neither file present a path is still returned, so callers must check that it exists or
  // let the open fail.
  return PathToUtf8(dir / "DB3.rar");
}

std::vector<std::string> BuildAccessConnStrings(const std::string& filePath) {
  std::vector<std::string> out;
  for (const char* pattern : kAccessTemplates) out.push_back(Fill(pattern, filePath));
  return out;
}

// The order matters: SQLite is at index 0 and the Access strings follow from index 1, which Probe
// relies on when it picks the error to report.
std::vector<std::string> BuildConnStrings(const std::string& filePath) {
  std::vector<std::string> out = {data::SqliteConnectionString(filePath)};
  for (std::string& s : BuildAccessConnStrings(filePath)) out.push_back(std::move(s));
  return out;
}

void TestConnection(const std::string& folder) {
  if (folder.empty() || !DirectoryExists(PathFromUtf8(folder))) {
    throw data::TDbError("Directory not found: " + folder);
  }
  const std::string path = FindDbPath(folder);
  if (!FileExists(PathFromUtf8(path))) throw data::TDbError("Database file not found in: " + folder);
  std::string error;
  for (const std::string& candidate : BuildConnStrings(path)) {
    // The connection is closed at once, as only the success counts. Each failure overwrites error,
    // so the message thrown below is that of the last candidate.
    if (TryOpen(candidate, error)) return;
  }
  throw data::TDbError("Connection failed: " + error);
}

bool ValidateDbPath(const std::string& folder, std::string& error) {
  try {
    TestConnection(folder);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// ---- TSchoolDatabase ----

TSchoolDatabase::TSchoolDatabase(const config::TServerConfig& config)
    : FConfig(config), FAnswers(kAnswerMaxAge) {}

std::string TSchoolDatabase::DbPath() const { return FindDbPath(FConfig.Settings().DbDir); }

TSchoolDatabase::TSource TSchoolDatabase::CurrentSource() const {
  // The count first: a save that lands in between makes the choice look older, never newer.
  TSource source;
  source.SaveCount = FConfig.SaveCount();
  source.Folder = FConfig.Settings().DbDir;
  return source;
}

TAnswerCache::TBody TSchoolDatabase::CachedAnswer(const std::string& key,
                                                  const std::function<TTextBlocks()>& compute) {
  const TSource source = CurrentSource();
  const TFileStamp stamp = StampOf(FindDbPath(source.Folder));
  // With save count 3, folder D:/s, id 7, size 4096 and write time 99 the version is
  // "3|D:/s|7|4096|99". A write that changes the size or time gives another version, and FAnswers
  // then computes anew.
  const std::string version = std::to_string(source.SaveCount) + "|" + source.Folder + "|" +
                              std::to_string(stamp.Id) + "|" + std::to_string(stamp.Size) + "|" +
                              std::to_string(stamp.WriteTime);
  return FAnswers.Get(key, version, compute);
}

TSchoolDatabase::TFileStamp TSchoolDatabase::StampOf(const std::string& path) {
  TFileStamp stamp;
  const fs::path file = PathFromUtf8(path);
  // The error_code overloads report failure through their results instead of throwing, so a file
  // that vanishes between these calls does not raise an exception here.
  std::error_code ec;
  stamp.Exists = fs::is_regular_file(file, ec);
  if (!stamp.Exists) return stamp;
  stamp.Id = platform::FileIdentity(file);
  stamp.Size = fs::file_size(file, ec);
  stamp.WriteTime = fs::last_write_time(file, ec).time_since_epoch().count();
  return stamp;
}

std::unique_ptr<data::TConnection> TSchoolDatabase::Open() {
  const TSource source = CurrentSource();
  std::string chosen;
  {
    std::lock_guard lock(FLock);
    if (!FConnectionString.empty() && FChoiceSource == source) chosen = FConnectionString;
  }
  // Opened after the lock is released, so a slow open does not hold up other requests.
  if (!chosen.empty()) return OpenChosen(chosen, source);

  const std::string path = FindDbPath(source.Folder);
  // Stamped before probing: if the file changes during the probe, the remembered stamp no longer
  // matches and the next call tries again.
  const TFileStamp stamp = StampOf(path);
  {
    std::lock_guard lock(FLock);
    // A failure at second 10.0 is thrown again at 11.5 without touching the file; at 12.0 the wait
    // is over and the file is probed. Other settings or another stamp end the wait early.
    if (!FFailure.empty() && FFailureSource == source && FFailureStamp == stamp &&
        std::chrono::steady_clock::now() - FFailedAt < kRetryAfterFailure) {
      throw data::TDbError(FFailure);
    }
  }
  std::unique_ptr<data::TConnection> connection = Probe(source, path);
  // The connection that won the probe goes straight to the caller and is not pooled; later calls
  // go through OpenChosen.
  if (connection) return connection;
  std::lock_guard lock(FLock);
  FFailureStamp = stamp;
  throw data::TDbError(FFailure);
}

std::unique_ptr<data::TConnection> TSchoolDatabase::OpenChosen(const std::string& chosen,
                                                              const TSource& source) {
  // The Access drivers pool their own connections; the SQLite form is pooled here.
  const std::string path = FindDbPath(source.Folder);
  if (chosen != data::SqliteConnectionString(path)) return data::OpenConnection(chosen);
  const TFileStamp stamp = StampOf(path);
  // The stamp is part of the key, so FPool drops idle connections opened before the file changed.
  const std::string key = chosen + "|" + std::to_string(stamp.Id) + "|" + std::to_string(stamp.Size) +
                          "|" + std::to_string(stamp.WriteTime);
  return FPool.Take(chosen, key);
}

std::unique_ptr<data::TConnection> TSchoolDatabase::Probe(const TSource& source,
                                                         const std::string& path) {
  const std::vector<std::string> candidates = BuildConnStrings(path);
  std::string firstAccessError;
  for (size_t i = 0; i < candidates.size(); ++i) {
    std::string error;
    std::unique_ptr<data::TConnection> connection = TryOpen(candidates[i], error);
    if (connection) {
      std::lock_guard lock(FLock);
      FChoiceSource = source;
      FConnectionString = candidates[i];
      FFailure.clear();
      return connection;
    }
    // Index 1 is the first Access string. Its error is the one remembered, whatever the later
    // candidates report.
    if (i == 1) firstAccessError = error;
  }
  std::lock_guard lock(FLock);
  FFailureSource = source;
  FFailure = firstAccessError.empty() ? "Connection failed" : firstAccessError;
  FFailedAt = std::chrono::steady_clock::now();
  return nullptr;
}

bool TSchoolDatabase::Opens() {
  const TSource source = CurrentSource();
  {
    std::lock_guard lock(FLock);
    const bool chosen = !FConnectionString.empty() && FChoiceSource == source;
    // A remembered choice and an existing file are enough here; no connection is opened. Otherwise
    // Open decides, and its connection is dropped at once.
    if (chosen && StampOf(FindDbPath(source.Folder)).Exists) return true;
  }
  try {
    Open();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string TSchoolDatabase::ConnectionString() {
  const TSource source = CurrentSource();
  {
    std::lock_guard lock(FLock);
    if (!FConnectionString.empty() && FChoiceSource == source) return FConnectionString;
  }
  const std::string path = FindDbPath(source.Folder);
  if (Probe(source, path)) {
    std::lock_guard lock(FLock);
    return FConnectionString;
  }
  // When nothing opens, the first Access string is returned instead of throwing, so a result does
  // not prove that the database opens.
  return BuildAccessConnStrings(path).front();
}

std::shared_ptr<const TSchoolCatalog> TSchoolDatabase::Catalog(data::TQuery& query) {
  const std::string path = DbPath();
  const unsigned long long fileId = platform::FileIdentity(PathFromUtf8(path));
  {
    // The key is path and file identity, without size or write time, so a write alone does not
    // cause a new probe.
    std::lock_guard lock(FLock);
    if (FCatalog && FCatalogPath == path && FCatalogFileId == fileId) return FCatalog;
  }
  // Resolved without the lock, so two requests may both probe; the later one to finish is kept.
  // Shared ownership keeps a catalog valid for a caller after it is replaced or forgotten.
  auto catalog = std::make_shared<const TSchoolCatalog>(TSchoolCatalog::Resolve(query));
  std::lock_guard lock(FLock);
  FCatalog = catalog;
  FCatalogPath = path;
  FCatalogFileId = fileId;
  return catalog;
}

void TSchoolDatabase::ReleaseFile() {
  // Closes idle connections only. One still in use is closed when its request ends, because Clear
  // empties the pool's key and GiveBack then finds no match, unless Take has set the same key
  // again.
  FPool.Clear();
  ForgetCatalog();
}

void TSchoolDatabase::ForgetCatalog() {
  std::lock_guard lock(FLock);
  FCatalog.reset();
}

}  // namespace varenda::school
