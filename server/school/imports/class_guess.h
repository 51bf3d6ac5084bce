#pragma once
// The class of this school a transferred student belongs to, guessed from the platform's student
// sheet (the row that holds the student's national number: its level, stream and section cells)
// and, when the sheet says nothing, from the school database.
//
// Secondary-school classes are named by year, stream code and section ("1 ج م ع ت 3"), middle
// school ones by year and section ("2م4"); the office program's own names are preferred when
// tblclasse has one that fits.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json.h"

namespace varenda::data {
class TConnection;
class TQuery;
}  // namespace varenda::data

namespace varenda::school {

class TSchoolDatabase;

// Where the cells of a sheet row are read: from the row's "<tr", this many characters (code
// points), at most kMaxRowCells cells.
inline constexpr size_t kRowWindow = 800;
inline constexpr size_t kMaxRowCells = 14;
// The cells of a row that the guess reads.
inline constexpr size_t kLevelCell = 10;
inline constexpr size_t kStreamCell = 11;
inline constexpr size_t kSectionCell = 12;

// The cells of HTML table text: at each "<td", the text after the tag's ">" up to "</td>", the
// next "<td" or "<tr" (letter case ignored), trimmed; at most maxCells. Markup is not otherwise
// read: the platform writes plain text in its cells.
std::vector<std::string> ReadCells(std::string_view html, size_t maxCells);

// The cells of the row that starts at rowStart (the offset of its "<tr"): the window above.
std::vector<std::string> RowCells(std::string_view sheet, size_t rowStart);

// A student sheet read once: its text, and for every cell text the row it first appears in.
// A national number is found only as the whole text of a cell, never inside a longer number.
class TStudentSheet {
 public:
  explicit TStudentSheet(std::string text);
  // The index points into the text: the sheet stays where it was made.
  TStudentSheet(const TStudentSheet&) = delete;
  TStudentSheet& operator=(const TStudentSheet&) = delete;
  // The cells of the first row with a cell whose text is the trimmed number; nothing when the
  // number is blank or no row has it.
  std::optional<std::vector<std::string>> RowOf(std::string_view number) const;
  size_t RowCount() const { return FRowCount; }

 private:
  std::string FText;
  // Cell text (inside FText) -> offset of the row's "<tr".
  std::unordered_map<std::string_view, size_t> FRowByCell;
  size_t FRowCount = 0;
};

// The bytes of a platform export as text: UTF-8 (its byte-order mark dropped) when they are,
// else the Windows Arabic code page of the office computers.
std::string DecodeSheet(std::string_view bytes);

// The decoded sheet of a file, kept while the file has the same path, size and time of writing,
// so a page that asks for the transfers again does not read and index the sheet again.
// Thread safety: Sheet may be called from any thread.
class TStudentSheetCache {
 public:
  // The sheet of the file; nothing when it is not a regular file of at most kMaxPlatformFileBytes
  // or cannot be read.
  std::shared_ptr<const TStudentSheet> Sheet(const std::filesystem::path& file);

 private:
  std::mutex FLock;
  std::filesystem::path FPath;                  // guarded by FLock
  std::uintmax_t FSize = 0;                     // guarded by FLock
  std::filesystem::file_time_type FWriteTime;   // guarded by FLock
  std::shared_ptr<const TStudentSheet> FSheet;  // guarded by FLock
};

// Whether a row names a secondary-school student: the stream names one of its streams, or the
// level says "ثانوي".
bool IsSecondaryRow(std::string_view level, std::string_view stream);

// The year a level text names: "1" for "أول" or 1, "2" for "ثان" or 2, "3" for "ثالث" or 3, and
// in middle school "4" for "رابع" or 4, the first that matches; empty when none does. The word
// "ثانوي" is left out first: it holds "ثان", and would make every secondary year the second.
std::string LevelYear(std::string_view level, bool middleSchool);

// The stream code of a secondary-school stream text ("جذع مشترك علوم" gives "ج م ع ت"); an
// unknown stream gives its own trimmed text.
std::string StreamCode(std::string_view stream);

// The class of a secondary-school row: the first of the classes (in the order given, trimmed)
// that starts with the year, contains the section (when there is one) and, without spaces,
// contains the stream code without spaces; else the name made of year, code (or stream text) and
// section. Empty when the row gives too little to name a class.
std::string SecondaryClass(std::string_view level, std::string_view stream,
                           std::string_view section, const std::vector<std::string>& classes);

// The class of a middle-school row: "<year>م" followed by the stream cell (the platform puts the
// section there); empty without a level, a stream or a year.
std::string MiddleClass(std::string_view level, std::string_view stream);

// A class name from the school database as the transfers list shows it: a middle-school name
// loses its spaces and "1متوسط" .. "4متوسط" at its start become "1م" .. "4م".
std::string ShortClassName(std::string_view name);

// Guesses for one pass over the transfers document. The sheet, the class list and the database
// connection are each fetched the first time an entry needs them; a failure of any of them only
// leaves the guesses that needed it empty.
// Thread safety: one pass, one thread.
class TClassGuesser {
 public:
  using TSheetSource = std::function<std::shared_ptr<const TStudentSheet>()>;
  TClassGuesser(TSheetSource sheet, TSchoolDatabase& schoolDb);
  ~TClassGuesser();

  // The guessed class, or empty. An empty number skips the sheet and the database's number
  // look-up; empty names skip the look-up by name.
  std::string Guess(const std::string& number, const std::string& familyName,
                    const std::string& firstName);

 private:
  const TStudentSheet* Sheet();
  data::TQuery* Query();
  const std::vector<std::string>& Classes();
  std::string SchoolClass(const std::string& number, const std::string& familyName,
                          const std::string& firstName);
  std::string FirstClass(const std::function<void(data::TQuery&)>& bind, const char* sql);

  TSheetSource FSheetSource;
  TSchoolDatabase& FSchoolDb;
  std::optional<std::shared_ptr<const TStudentSheet>> FSheet;
  std::unique_ptr<data::TConnection> FConnection;
  std::unique_ptr<data::TQuery> FQuery;
  bool FDatabaseTried = false;
  std::optional<std::vector<std::string>> FClasses;
};

// Walks the document's transfers and updates their classes: an incoming transfer the platform
// has not placed yet ("مقبول ومفوج" missing, or "في انتظار التفويج" present) loses its class;
// other transfers without a class, that have a national number or a family name, get the guess
// when there is one. Classes set by hand are left alone. True when any transfer changed.
bool GuessTransferClasses(Json& document, const std::function<std::string(const Json&)>& guess);

}  // namespace varenda::school
