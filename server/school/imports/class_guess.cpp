/*
 * Turns a row of the platform's student sheet into a class name, with the school database as the
 * fallback. GuessTransferClasses picks the entries that need a class and asks the function it is
 * given. TClassGuesser::Guess looks the number up in the TStudentSheet, tells secondary from
 * middle school by the level and stream cells, and builds the name from them; when that gives
 * nothing it queries tbleleve. TStudentSheetCache shares one decoded sheet between threads, while
 * a guesser keeps its sheet, connection and class list for a single pass, and also remembers when
 * one of them could not be had.
 */
#include "school/imports/class_guess.h"

#include <cstring>

#include "common/code_page_1256.h"
#include "common/files.h"
#include "common/text.h"
#include "data/database.h"
#include "school/db/school_database.h"
#include "school/imports/platform_file.h"
#include "school/imports/transfers_document.h"

namespace varenda::school {
namespace fs = std::filesystem;
namespace {

// Whether the text at pos starts with the tag, ASCII letter case ignored (tags are ASCII).
bool TagAt(std::string_view text, size_t pos, std::string_view tag) {
  // The sizes are unsigned, so pos must not lie past the end of the text or the subtraction wraps
  // round.
  if (text.size() - pos < tag.size())
    return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    // Only the text is lowered, so the tags passed in must be written in lower case.
    if (AsciiLower(text[pos + i]) != tag[i])
      return false;
  }
  return true;
}

// The next "<" from pos that starts one of the tags, or npos.
size_t FindTag(std::string_view text, size_t pos, std::initializer_list<std::string_view> tags) {
  while (pos < text.size()) {
    const void* found = std::memchr(text.data() + pos, '<', text.size() - pos);
    if (!found)
      return std::string_view::npos;
    pos = static_cast<size_t>(static_cast<const char*>(found) - text.data());
    for (std::string_view tag : tags) {
      if (TagAt(text, pos, tag))
        return pos;
    }
    // This "<" starts none of the tags; without the step memchr would find it again forever.
    ++pos;
  }
  return std::string_view::npos;
}

std::string WithoutSpaces(std::string_view text) {
  return ReplaceAll(text, " ", "");
}

// The stream text as the stream names are looked for in it: the common core spelt one way
// ("جذع" is also written "جدع"), and without spaces.
std::string StreamKey(std::string_view stream) {
  // Both sides of a comparison need this spelling: callers look for "جدع", never "جذع", and their
  // search words hold no spaces.
  return WithoutSpaces(ReplaceAll(stream, "جذع", "جدع"));
}

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (Contains(text, part))
      return true;
  }
  return false;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const size_t start = pos;
    // U+FFFD marks bytes that do not decode, but a text may also hold that character itself,
    // properly encoded as EF BF BD; only that three-byte form is let through.
    if (DecodeUtf8(text, pos) == U'\uFFFD' &&
        !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD"))
      return false;
  }
  return true;
}

std::string MemberText(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  return it == entry.end() ? std::string() : JsonTextForm(*it);
}

bool IsManual(const Json& entry) {
  const std::string mark = MemberText(entry, kManualClassKey);
  return mark == "1" || mark == "true";
}

// Calls cell(text) for each cell, its text trimmed and still inside html, up to maxCells.
template <typename TCell>
void WalkCells(std::string_view html, size_t maxCells, TCell&& cell) {
  size_t pos = 0;
  for (size_t count = 0; count < maxCells; ++count) {
    const size_t open = FindTag(html, pos, {"<td"});
    if (open == std::string_view::npos)
      break;
    const size_t close = html.find('>', open + 3);
    if (close == std::string_view::npos)
      break;
    const size_t start = close + 1;
    // A cell without "</td>" ends where the next cell or row begins, and one cut off by the end of
    // the text keeps what is there.
    size_t end = FindTag(html, start, {"</td>", "<td", "<tr"});
    if (end == std::string_view::npos)
      end = html.size();
    cell(TrimView(html.substr(start, end - start)));
    // Continues at the tag that ended the cell, not after it, since that may be the next cell's
    // "<td": "<td>a<td>b</td>" gives "a" and "b".
    pos = end;
  }
}

}  // namespace

std::vector<std::string> ReadCells(std::string_view html, size_t maxCells) {
  std::vector<std::string> cells;
  WalkCells(html, maxCells, [&cells](std::string_view text) { cells.emplace_back(text); });
  return cells;
}

std::vector<std::string> RowCells(std::string_view sheet, size_t rowStart) {
  // substr throws when the start lies past the end; clamped, such an offset gives an empty row.
  const std::string_view row = sheet.substr(std::min(rowStart, sheet.size()));
  // The window counts code points, so it is turned into a byte offset first: an Arabic letter
  // takes two bytes in UTF-8, and a cut at byte 800 could fall inside one.
  return ReadCells(row.substr(0, Utf8Offset(row, kRowWindow)), kMaxRowCells);
}

TStudentSheet::TStudentSheet(std::string text) : FText(std::move(text)) {
  // The views must be taken from the member, not from the parameter, which has been moved from:
  // the keys of FRowByCell point into this text for as long as the sheet lives.
  const std::string_view sheet = FText;
  size_t row = FindTag(sheet, 0, {"<tr"});
  while (row != std::string_view::npos) {
    const size_t next = FindTag(sheet, row + 3, {"<tr"});
    const std::string_view segment =
        sheet.substr(row, next == std::string_view::npos ? std::string_view::npos : next - row);
    // Indexes the whole row with no limit on cells, one segment at a time so that a cell is filed
    // under its own row.
    WalkCells(segment, std::string::npos, [this, row](std::string_view cell) {
      // emplace leaves an existing key alone, so a text found in rows 2 and 5 keeps pointing at
      // row 2. Blank cells are left out.
      if (!cell.empty())
        FRowByCell.emplace(cell, row);
    });
    ++FRowCount;
    row = next;
  }
}

std::optional<std::vector<std::string>> TStudentSheet::RowOf(std::string_view number) const {
  const std::string key = Trim(number);
  if (key.empty())
    return std::nullopt;
  const auto it = FRowByCell.find(std::string_view(key));
  if (it == FRowByCell.end())
    return std::nullopt;
  // The index holds only row offsets; the cells are cut out of the text again at each look-up.
  return RowCells(FText, it->second);
}

std::string DecodeSheet(std::string_view bytes) {
  const std::string_view text = SkipUtf8Bom(bytes);
  // UTF-8 has to be tried first because its rules can reject a text, while a single-byte code page
  // would turn UTF-8 bytes into wrong letters without any error.
  return IsValidUtf8(text) ? std::string(text) : DecodeCp1256(text);
}

std::shared_ptr<const TStudentSheet> TStudentSheetCache::Sheet(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    return nullptr;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kMaxPlatformFileBytes)
    return nullptr;
  const fs::file_time_type written = fs::last_write_time(file, ec);
  if (ec)
    return nullptr;
  // Held while the file is read and indexed too, so threads that ask for the same new file
  // together wait for one reading and then share it.
  std::lock_guard lock(FLock);
  if (FSheet && FPath == file && FSize == size && FWriteTime == written)
    return FSheet;
  const std::optional<std::string> bytes = ReadFileBytes(file);
  // Checked again on the bytes really read, as the file may have grown since its size was taken.
  if (!bytes || bytes->size() > kMaxPlatformFileBytes)
    return nullptr;
  FSheet = std::make_shared<const TStudentSheet>(DecodeSheet(*bytes));
  FPath = file;
  // Size and time were taken before the reading: if the file changed in between, they no longer
  // match at the next call and the sheet is read again. Callers holding the earlier sheet keep it
  // alive through their own pointer.
  FSize = size;
  FWriteTime = written;
  return FSheet;
}

bool IsSecondaryRow(std::string_view level, std::string_view stream) {
  return ContainsAny(StreamKey(stream),
                     {"علوم", "اداب", "آداب", "رياضي", "تسيير", "لغات", "جدع", "فلسف"}) ||
         Contains(level, "ثانوي");
}

std::string LevelYear(std::string_view level, bool middleSchool) {
  // For "ثالثة ثانوي" this leaves "ثالثة", which passes the tests for 1 and 2 and gives "3"; with
  // the word still there, "ثان" would match first and give "2".
  const std::string text = ReplaceAll(level, "ثانوي", "");
  if (ContainsAny(text, {"أول", "1"}))
    return "1";
  if (ContainsAny(text, {"ثان", "2"}))
    return "2";
  if (ContainsAny(text, {"ثالث", "3"}))
    return "3";
  if (middleSchool && ContainsAny(text, {"رابع", "4"}))
    return "4";
  return {};
}

std::string StreamCode(std::string_view stream) {
  const std::string key = StreamKey(stream);
  const bool commonCore = Contains(key, "جدع");
  const bool letters = ContainsAny(key, {"اداب", "آداب"});
  // The order of these tests decides the code. A common core stream also holds "علوم" or "آداب",
  // so it goes before the plain streams; "تقني رياضي" also holds "رياضي", so the technical test
  // goes before mathematics and gives "ت ر".
  if (commonCore && Contains(key, "علوم"))
    return "ج م ع ت";
  if (commonCore && letters)
    return "ج م آ";
  if (Contains(key, "علوم"))
    return "ع ت";
  if (ContainsAny(key, {"تقني", "تكنو"}))
    return "ت ر";
  if (Contains(key, "رياضي"))  // "رياضيات" too
    return "ر";
  if (ContainsAny(key, {"تسيير", "اقتصاد"}))
    return "ت ق";
  if (letters || Contains(key, "فلسف"))
    return "آ ف";
  if (Contains(key, "لغات"))
    return "ل أ";
  return Trim(stream);
}

std::string SecondaryClass(std::string_view level, std::string_view stream,
                           std::string_view section, const std::vector<std::string>& classes) {
  const std::string year = LevelYear(level, false);
  const std::string code = StreamCode(stream);
  const std::string part = Trim(section);
  const std::string codeKey = WithoutSpaces(code);
  // With year "1", code "ج م ع ت" and section "3", the listed name "1 ج م ع ت 3" fits: it starts
  // with 1, contains 3, and without spaces contains "جمعت". The name is returned as the office
  // program spells it, apart from the trimming.
  for (const std::string& listed : classes) {
    const std::string name = Trim(listed);
    // A name ending in the section also contains it.
    if (!name.empty() && StartsWith(name, year) && (part.empty() || Contains(name, part)) &&
        Contains(WithoutSpaces(name), codeKey))
      return name;
  }
  if (!year.empty() && !code.empty())
    return Trim(year + " " + code + " " + part);
  // A stream text gets this far only when the year is missing, since StreamCode returns at least
  // the trimmed text. "لغات أجنبية" with section 2 then gives "لغات أجنبية 2"; the outer Trim
  // drops the space left by the empty year.
  const std::string streamText = Trim(stream);
  if (!streamText.empty())
    return Trim(year + " " + streamText + " " + part);
  return {};
}

std::string MiddleClass(std::string_view level, std::string_view stream) {
  const std::string section = Trim(stream);
  if (TrimView(level).empty() || section.empty())
    return {};
  const std::string year = LevelYear(level, true);
  // "ثانية متوسط" with stream cell "4" gives "2م4".
  return year.empty() ? std::string() : year + "م" + section;
}

std::string ShortClassName(std::string_view name) {
  std::string text = Trim(name);
  // Names without this word, the secondary ones among them, keep their inner spaces. "2 متوسط 4"
  // goes on, becomes "2متوسط4" and ends as "2م4".
  if (!Contains(text, "متوسط"))
    return text;
  text = WithoutSpaces(text);
  for (const char* year : {"1", "2", "3", "4"}) {
    const std::string prefix = std::string(year) + "متوسط";
    if (StartsWith(text, prefix))
      return std::string(year) + "م" + text.substr(prefix.size());
  }
  return text;
}

TClassGuesser::TClassGuesser(TSheetSource sheet, TSchoolDatabase& schoolDb)
    : FSheetSource(std::move(sheet)), FSchoolDb(schoolDb) {}

// The query goes before the connection it belongs to.
TClassGuesser::~TClassGuesser() {
  FQuery.reset();
}

const TStudentSheet* TClassGuesser::Sheet() {
  // The optional records that the source was asked, the pointer inside it what came back. A null
  // sheet is therefore kept as well, and the source is not asked again for the next student.
  if (!FSheet)
    FSheet = FSheetSource ? FSheetSource() : nullptr;
  return FSheet->get();
}

data::TQuery* TClassGuesser::Query() {
  if (FDatabaseTried)
    return FQuery.get();
  // Set before the attempt, so a database that does not open is tried once per pass and later
  // calls get null straight away.
  FDatabaseTried = true;
  try {
    FConnection = FSchoolDb.Open();
    FQuery = FConnection->CreateQuery();
  } catch (const data::TDbError&) {
    FQuery.reset();
    FConnection.reset();
  }
  return FQuery.get();
}

const std::vector<std::string>& TClassGuesser::Classes() {
  if (FClasses)
    return *FClasses;
  // Filled in before the query runs: if the database or the table is not available, the empty list
  // is what later calls get.
  FClasses.emplace();
  data::TQuery* query = Query();
  if (!query)
    return *FClasses;
  try {
    query->SetSQL("SELECT classe FROM tblclasse");
    if (query->TryOpen()) {
      for (; !query->Eof(); query->Next())
        FClasses->push_back(Trim(query->Fields(0).AsString()));
    }
    query->Close();
  } catch (const data::TDbError&) {
    // A list broken off by an error is dropped whole, not used in part.
    FClasses->clear();
  }
  return *FClasses;
}

// Returns the first column of the first row, trimmed, or empty on no row or an error. It shares
// one query object with Classes, so the result is closed before the next statement is set.
std::string TClassGuesser::FirstClass(const std::function<void(data::TQuery&)>& bind,
                                      const char* sql) {
  data::TQuery* query = Query();
  if (!query)
    return {};
  std::string name;
  try {
    query->SetSQL(sql);
    bind(*query);
    if (query->TryOpen() && !query->Eof())
      name = Trim(query->Fields(0).AsString());
    query->Close();
  } catch (const data::TDbError&) {
    name.clear();
  }
  return name;
}

std::string TClassGuesser::SchoolClass(const std::string& number, const std::string& familyName,
                                       const std::string& firstName) {
  std::string name;
  // An empty number would find the students whose number was never filled in.
  if (!number.empty()) {
    name = FirstClass([&](data::TQuery& q) { q.SetParam("mat", number); },
                      "SELECT classe FROM tbleleve WHERE [id_national] = :mat");
  }
  // Also reached when the number was given but found no class. The statement accepts the two names
  // in either order, so a student entered with them swapped is still found.
  if (name.empty() && !(familyName.empty() && firstName.empty())) {
    name = FirstClass(
        [&](data::TQuery& q) {
          q.SetParam("nom", familyName);
          q.SetParam("prenom", firstName);
        },
        "SELECT classe FROM tbleleve WHERE ([اللقب] = :nom AND [الاسم] = :prenom) OR "
        "([اللقب] = :prenom AND [الاسم] = :nom)");
  }
  return ShortClassName(name);
}

std::string TClassGuesser::Guess(const std::string& number, const std::string& familyName,
                                 const std::string& firstName) {
  const std::string key = Trim(number);
  std::string guess;
  const TStudentSheet* sheet = key.empty() ? nullptr : Sheet();
  if (const auto cells = sheet ? sheet->RowOf(key) : std::nullopt) {
    // Rows can be short: the section is cell 12, so a row of 12 cells gives an empty section
    // instead of a read past the end.
    const auto cell = [&](size_t index) {
      return index < cells->size() ? (*cells)[index] : std::string();
    };
    const std::string level = cell(kLevelCell);
    const std::string stream = cell(kStreamCell);
    // Classes is called only for a secondary row, so a pass with middle-school rows alone does not
    // load tblclasse.
    guess = IsSecondaryRow(level, stream)
                ? SecondaryClass(level, stream, cell(kSectionCell), Classes())
                : MiddleClass(level, stream);
  }
  if (guess.empty())
    guess = SchoolClass(key, familyName, firstName);
  return guess;
}

bool GuessTransferClasses(Json& document, const std::function<std::string(const Json&)>& guess) {
  if (!document.is_object())
    return false;
  bool changed = false;
  for (const char* key : {kOutgoingKey, kIncomingKey}) {
    const bool incoming = std::strcmp(key, kIncomingKey) == 0;
    const auto list = document.find(key);
    if (list == document.end() || !list->is_array())
      continue;
    for (Json& entry : *list) {
      // Tested before the decision below, so a class set by hand stays even on an incoming
      // transfer that is not placed yet.
      if (!entry.is_object() || IsManual(entry))
        continue;
      if (incoming) {
        const std::string decision = MemberText(entry, "decision");
        if (!Contains(decision, "مقبول ومفوج") || Contains(decision, "في انتظار التفويج")) {
          // erase stands on the left of || so that it runs even when changed is already true; the
          // other way round, only the first such entry would lose its class.
          changed = entry.erase(kClassKey) > 0 || changed;
          continue;
        }
      }
      if (!TrimView(MemberText(entry, kClassKey)).empty())
        continue;
      // A first name alone is not enough to ask for a guess.
      if (TrimView(MemberText(entry, "matricule")).empty() &&
          TrimView(MemberText(entry, "nom")).empty())
        continue;
      std::string found = guess(entry);
      // An empty guess leaves the entry as it was and does not count as a change.
      if (!found.empty()) {
        entry[kClassKey] = std::move(found);
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace varenda::school
