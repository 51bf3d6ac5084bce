#pragma once
// What the platform's exports have in common once the dashboard posts them as JSON: the record
// array under one of a few keys, trimmed texts, the platform's dates, and the school database's
// student rows loaded once so that thousands of records are decided in memory.

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "data/database.h"

namespace varenda::school {

// The array itself, or the first of the keys of an object that holds an array; null otherwise.
const Json* RecordArray(const Json& body, std::initializer_list<const char*> keys);

// A member as trimmed text: null and missing read as empty, numbers as their digits.
std::string RecordText(const Json& record, std::string_view key);

// "dd/mm/yyyy" or "yyyy/mm/dd" as "yyyy-mm-dd" when it names a real day; any other text trimmed
// and unchanged, so a damaged date never stops an import.
std::string NormalizePlatformDate(std::string_view text);

// At most `columnChars` characters, never cut inside a letter: the school database refuses a
// text longer than its column.
std::string FitColumn(std::string_view text, size_t columnChars);

// Widths of the tbleleve columns the imports write, in characters.
inline constexpr size_t kFatherChars = 50;
inline constexpr size_t kMotherChars = 100;
inline constexpr size_t kGuardianChars = 100;
inline constexpr size_t kAddressChars = 150;
inline constexpr size_t kPhoneChars = 30;
inline constexpr size_t kNationalIdChars = 30;

// One tbleleve row as the imports need it; texts trimmed, the birth date "yyyy-mm-dd" or empty.
struct TStudentRow {
  long long Ideleve = 0;
  std::string NationalId;
  std::string Nom;
  std::string Prenom;
  std::string Sex;
  std::string BirthDate;
  std::string Classe;
  std::string Redoublant;
  std::string Father;
  std::string Mother;
  std::string Guardian;
  std::string Address;
  std::string Phone;
};

// Every tbleleve row, enrolled or not, read in one statement, with look-ups by national number
// and by name. Names compare as the school database's engine compares them: letter case ignored.
class TStudentIndex {
 public:
  // Reads the table on the connection; throws data::TDbError.
  void Load(data::TConnection& connection);

  std::vector<TStudentRow>& Rows() { return FRows; }
  const std::vector<TStudentRow>& Rows() const { return FRows; }

  // Rows holding the national number (trimmed), in table order.
  std::vector<size_t> ByNationalId(std::string_view nationalId) const;
  // Rows named (nom, prenom) or, swapped, (prenom, nom), in table order.
  std::vector<size_t> ByName(std::string_view nom, std::string_view prenom) const;
  // Keeps the number look-up right after a row's number was written.
  void ChangeNationalId(size_t row, const std::string& nationalId);

 private:
  static std::string NameKey(std::string_view nom, std::string_view prenom);
  std::vector<TStudentRow> FRows;
  std::multimap<std::string, size_t> FByNationalId;
  std::multimap<std::string, size_t> FByName;
};

// The candidates of a name search: with a birth date, the rows born that day; without, all.
std::vector<size_t> BornOn(const TStudentIndex& index, const std::vector<size_t>& rows,
                           const std::string& birthDate);
// Of several candidates, the rows whose class contains the given class or is contained in it.
std::vector<size_t> InClass(const TStudentIndex& index, const std::vector<size_t>& rows,
                            const std::string& classe);

// Reason given when several students share the name and birth date.
inline constexpr const char* kSeveralCandidates =
    "تطابق أكثر من تلميذ بنفس اللقب والاسم وتاريخ الميلاد";

// Runs a batch of school-database writes in one transaction: all of it, or none. Rethrows the
// failure after the rollback.
template <typename TWork>
void InTransaction(data::TConnection& connection, TWork&& work) {
  connection.BeginTrans();
  try {
    work();
    connection.Commit();
  } catch (...) {
    try {
      if (connection.InTransaction())
        connection.Rollback();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
}

// The 500 answer of a batch that failed and was rolled back.
std::string BatchFailure(const std::exception& error);

}  // namespace varenda::school
