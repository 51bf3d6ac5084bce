#pragma once
// The Access database through ODBC. Windows has no ADO in this program, so the OLE DB connection
// strings of the Jet and ACE providers are opened through the Access ODBC drivers instead: Jet
// 4.0 maps to the Jet driver ("Microsoft Access Driver (*.mdb)"), ACE 12.0 and 16.0 to the ACE
// driver ("Microsoft Access Driver (*.mdb, *.accdb)"), Data Source becoming DBQ.
//
// The program's statements use ANSI-92 wildcards ('%', '_') as ADO runs them; the Access ODBC
// drivers speak ANSI-89 ('*', '?') unless the string asks for ExtendedAnsiSQL=1, so every Access
// driver string gets it.

#include <optional>
#include <string>
#include <string_view>

namespace varenda::data {

// The ODBC string equivalent to an Access OLE DB string, or nullopt when the string names another
// provider or no Data Source.
std::optional<std::string> AccessOdbcEquivalent(std::string_view connectionString);

// The string with ExtendedAnsiSQL=1 appended when it names a Microsoft Access driver and does not
// set the option itself; any other string unchanged.
std::string WithAnsi92Wildcards(std::string_view connectionString);

}  // namespace varenda::data
