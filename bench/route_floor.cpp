/*
 * Measures a route against the least work SQLite needs for the same statements. A hook installed
 * on new connections records the SQL while a piece of work runs, and the replay then steps through
 * that SQL with bare SQLite calls. The recording state is shared by the threads that run
 * statements, so a mutex guards it. Install the hook before opening the connections to be watched,
 * then trace, then replay.
 */
#include "route_floor.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace varenda::bench {

using TClock = std::chrono::steady_clock;

double Milliseconds(const std::function<void()>& work) {
  const auto start = TClock::now();
  work();
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// Sorts its own copy and needs at least one time. An even count gives the upper of the two middle
// values: index 2 of 4.
double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Route and floor take turns, so a slow spell of the machine weighs on both medians.
TPairedMedians PairedMedians(int rounds, const std::function<void()>& route,
                             const std::function<void()>& floor) {
  route();  // warm-up: caches, first connection probe
  floor();
  std::vector<double> routeTimes;
  std::vector<double> floorTimes;
  for (int i = 0; i < rounds; ++i) {
    routeTimes.push_back(Milliseconds(route));
    floorTimes.push_back(Milliseconds(floor));
  }
  return {Median(routeTimes), Median(floorTimes)};
}

// ---- the statements a route runs, recorded as SQLite receives them ----

namespace {

// The data layer's own check when a connection opens: part of opening, not of any route.
constexpr const char* kOpenCheck = "SELECT count(*) FROM sqlite_master";

std::mutex GTraceLock;
bool GTracing = false;                // guarded by GTraceLock
std::vector<std::string> GTracedSql;  // guarded by GTraceLock
bool GExpand = false;                 // guarded by GTraceLock
std::string GFileSuffix;              // set once, before any connection opens

// SQLite calls this as a statement starts, on the thread that runs it, which may be a server
// thread.
int OnTrace(unsigned type, void*, void* statement, void*) {
  if (type != SQLITE_TRACE_STMT)
    return 0;
  sqlite3_stmt* stmt = static_cast<sqlite3_stmt*>(statement);
  const char* file = sqlite3_db_filename(sqlite3_db_handle(stmt), "main");
  // Filters by file before taking the lock, so connections to other databases never wait for it.
  if (file == nullptr || !std::string_view(file).ends_with(GFileSuffix))
    return 0;
  const char* sql = sqlite3_sql(stmt);
  const std::lock_guard<std::mutex> lock(GTraceLock);
  if (!GTracing || sql == nullptr || std::string_view(sql) == kOpenCheck)
    return 0;
  // Unexpanded SQL keeps its placeholders, and the replay must then bind values from
  // TFloor::Params.
  if (!GExpand) {
    GTracedSql.emplace_back(sql);
    return 0;
  }
  char* expanded = sqlite3_expanded_sql(stmt);
  // The expansion is null when memory runs out or the text would pass SQLite's length limit; the
  // plain SQL is kept then. Freeing null does nothing.
  GTracedSql.emplace_back(expanded != nullptr ? expanded : sql);
  sqlite3_free(expanded);
  return 0;
}

// Runs for every connection opened in this process, the server's included.
int InstallTrace(sqlite3* db, const char**, const void*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, OnTrace, nullptr);
  return SQLITE_OK;
}

}  // namespace

// The suffix is stored first because OnTrace reads it without the lock. SQLite calls the entry
// point with the arguments InstallTrace declares, hence the cast. Connections already open stay
// untraced.
void InstallStatementTrace(const std::string& fileSuffix) {
  GFileSuffix = fileSuffix;
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(InstallTrace));
}

// Records what any hooked connection to the chosen file runs during the work, so nothing else
// should use that file meanwhile. A statement run twice is listed twice and replayed twice.
std::vector<std::string> TraceStatements(const std::function<void()>& work, bool withValues) {
  {
    const std::lock_guard<std::mutex> lock(GTraceLock);
    GTracedSql.clear();
    GTracing = true;
    GExpand = withValues;
  }
  // Runs without the lock: OnTrace needs it for each statement, and holding it here would block
  // the work.
  work();
  const std::lock_guard<std::mutex> lock(GTraceLock);
  GTracing = false;
  return std::move(GTracedSql);
}

// ---- the floor: the same statements with the SQLite API alone ----

namespace {

// An empty name list selects every column. Otherwise names must match exactly, and those the
// statement lacks are skipped.
std::vector<int> ColumnsRead(sqlite3_stmt* statement, const std::vector<std::string>& names) {
  std::vector<int> columns;
  for (int i = 0; i < sqlite3_column_count(statement); ++i) {
    const char* name = sqlite3_column_name(statement, i);
    if (names.empty() || std::find(names.begin(), names.end(), name) != names.end())
      columns.push_back(i);
  }
  return columns;
}

// What a reader must at least do for a value: learn its type and take the number or the text.
size_t ReadColumn(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(statement, column) != 0 ? 1 : 0;
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column) != 0 ? 1 : 0;
    case SQLITE_TEXT:
      // The text is fetched before its length because fetching may convert the value and change
      // the byte count.
      return sqlite3_column_text(statement, column) != nullptr
                 ? static_cast<size_t>(sqlite3_column_bytes(statement, column))
                 : 0;
    case SQLITE_BLOB:
      return sqlite3_column_blob(statement, column) != nullptr
                 ? static_cast<size_t>(sqlite3_column_bytes(statement, column))
                 : 0;
    default:
      return 0;
  }
}

// Returns the bytes of text read; throws when a statement fails.
size_t RunStatement(sqlite3* db, const std::string& sql, const TFloor& floor) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &statement, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);
  const int params = sqlite3_bind_parameter_count(statement);
  // Values go by position and each statement starts again at the first, so one with two
  // placeholders takes Params[0] and Params[1]. Spare values are ignored.
  if (params > static_cast<int>(floor.Params.size()))
    throw std::runtime_error("no value for parameter ?" + std::to_string(params) + " of " + sql);
  for (int i = 0; i < params; ++i) {
    const std::string& value = floor.Params[static_cast<size_t>(i)];
    // SQLITE_STATIC makes no copy; the strings belong to the floor, which outlives the statement.
    sqlite3_bind_text(statement, i + 1, value.data(), static_cast<int>(value.size()),
                      SQLITE_STATIC);
  }
  const std::vector<int> columns = ColumnsRead(statement, floor.Columns);
  // Also rejects statements that return no columns, such as a plain UPDATE, so only reads can be
  // replayed.
  if (columns.empty())
    throw std::runtime_error("none of the route's columns in " + sql);
  size_t bytes = 0;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    for (int column : columns)
      bytes += ReadColumn(statement, column);
  }
  // The loop also ends on an error, and only SQLITE_DONE means that every row was read.
  if (rc != SQLITE_DONE)
    throw std::runtime_error(sqlite3_errmsg(db));
  return bytes;
}

}  // namespace

// The first failing statement ends the replay with its exception. Zero tells the caller that
// nothing but empty, null or zero values was read.
size_t RunFloor(sqlite3* db, const TFloor& floor) {
  size_t bytes = 0;
  for (const std::string& sql : floor.Statements)
    bytes += RunStatement(db, sql, floor);
  return bytes;
}

}  // namespace varenda::bench
