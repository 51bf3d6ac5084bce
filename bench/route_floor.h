#pragma once
// What the benchmarks share: timing a route against its floor round by round, and the floor
// itself, the statements a route ran replayed with the SQLite API alone.

#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

namespace varenda::bench {

double Milliseconds(const std::function<void()>& work);
double Median(std::vector<double> times);

struct TPairedMedians {
  double Route = 0;
  double Floor = 0;
};

// The route and its floor take turns, round by round, so that a slow spell of the machine
// weighs on both and the ratio stays put.
TPairedMedians PairedMedians(int rounds, const std::function<void()>& route,
                             const std::function<void()>& floor);

// Records, for every connection opened afterwards in this process, the statements SQLite
// receives on a database whose file name ends with fileSuffix (the school database, not the
// local store).
void InstallStatementTrace(const std::string& fileSuffix);
// withValues: the statements with their parameters written in, for routes whose statements
// each bind values of their own.
std::vector<std::string> TraceStatements(const std::function<void()>& work, bool withValues = false);

struct TFloor {
  std::vector<std::string> Statements;
  std::vector<std::string> Params;   // bound to ?1, ?2, ... of every statement that has them
  std::vector<std::string> Columns;  // the columns the route reads; empty: every column
};

// Runs the floor's statements, stepping every row and reading the route's columns; returns the
// bytes of text read. Throws when a statement fails.
size_t RunFloor(sqlite3* db, const TFloor& floor);

}  // namespace varenda::bench
