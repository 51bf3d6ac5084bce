/*
 * Rewrites connection strings for the Access ODBC drivers. One function turns an OLE DB string
 * into a new ODBC string built from its provider and data source alone. The other keeps an ODBC
 * string as it is and adds the wildcard option at its end when needed.
 */
#include "data/access_odbc.h"

#include "data/connection_string.h"
#include "common/text.h"

namespace varenda::data {
namespace {

constexpr std::string_view kJetDriver = "Microsoft Access Driver (*.mdb)";
constexpr std::string_view kAceDriver = "Microsoft Access Driver (*.mdb, *.accdb)";

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         SameText(text.substr(0, prefix.size()), prefix);
}

std::optional<std::string_view> DriverFor(std::string_view provider) {
  provider = TrimSpace(provider);
  if (SameText(provider, "Microsoft.Jet.OLEDB.4.0"))
    return kJetDriver;
  if (SameText(provider, "Microsoft.ACE.OLEDB.12.0") ||
      SameText(provider, "Microsoft.ACE.OLEDB.16.0")) {
    return kAceDriver;
  }
  // Any other provider gives nullopt, which AccessOdbcEquivalent passes on to its caller.
  return std::nullopt;
}

std::string EndWithSeparator(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out.back() != ';')
    out += ';';
  return out;
}

// ODBC quotes a value between braces, a closing brace doubled inside.
std::string OdbcValue(std::string_view value) {
  // A plain value goes in bare. One with a semicolon, a brace or outer spaces is wrapped, so that
  // C:\a}b.mdb becomes {C:\a}}b.mdb}.
  if (value.find_first_of(";{}") == std::string_view::npos && TrimSpace(value) == value) {
    return std::string(value);
  }
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}')
      out += '}';
  }
  return out + "}";
}

}  // namespace

std::optional<std::string> AccessOdbcEquivalent(std::string_view connectionString) {
  const TConnectionString parsed = TConnectionString::Parse(connectionString);
  const auto provider = parsed.Get("Provider");
  if (!provider)
    return std::nullopt;
  const auto driver = DriverFor(*provider);
  if (!driver)
    return std::nullopt;
  const auto source = parsed.Get("Data Source");
  if (!source || source->empty())
    return std::nullopt;
  return "Driver={" + std::string(*driver) + "};DBQ=" + OdbcValue(*source) + ";ExtendedAnsiSQL=1;";
}

std::string WithAnsi92Wildcards(std::string_view connectionString) {
  const TConnectionString parsed = TConnectionString::Parse(connectionString);
  const auto driver = parsed.Get("Driver");
  if (!driver || !StartsWithIgnoringCase(TrimSpace(*driver), "Microsoft Access Driver")) {
    return std::string(connectionString);
  }
  // An option already in the string is kept, whatever its value.
  if (parsed.Has("ExtendedAnsiSQL"))
    return std::string(connectionString);
  // The separator comes first, or the option would run into the last value: DBQ=x becomes
  // DBQ=x;ExtendedAnsiSQL=1;.
  return EndWithSeparator(connectionString) + "ExtendedAnsiSQL=1;";
}

}  // namespace varenda::data
