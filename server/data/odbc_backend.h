#pragma once
// The odbc backend: the school database through an ODBC driver (on Windows the Microsoft Access
// Driver; on Linux any driver registered under the name the connection string gives).
// SQL goes to the driver unchanged except :name parameters, which become '?' bound in order of
// appearance (a name used twice is bound twice). Text travels as UTF-16 (the wide ODBC calls);
// on POSIX the process's LC_CTYPE is switched to a UTF-8 locale once, before the first ODBC
// call, when it is not UTF-8 already, so that the driver manager converts to and from UTF-8 for
// drivers without wide entry points.

#include <memory>
#include <string>

#include "data/database.h"

namespace varenda::data {

// Connects with SQLDriverConnect (no prompt), the string passed unchanged. Throws TDbError with
// the driver's diagnostics.
std::unique_ptr<TConnection> OpenOdbcConnection(const std::string& connectionString);

// Switches LC_CTYPE to UTF-8 now (POSIX; nothing on Windows). OpenOdbcConnection does it at its
// first call; start-up code may call it earlier, before request threads run, since setlocale is
// process-wide.
void PrepareOdbcLocale();

}  // namespace varenda::data
