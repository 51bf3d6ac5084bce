/*
 * Derives what the absence code needs from text, dates and the timetable: parsed days, terms,
 * school years and planned sessions. ReadSchoolYear and PlannedSessions work through the caller's
 * query and close it before and after use, so a result the caller still had open is lost. Both
 * fall back to a default when the database cannot be read, so neither stops an absence from being
 * recorded.
 */
#include "school/absences/absence_rules.h"

#include "auth/caller.h"
#include "auth/supervisor_accounts.h"
#include "common/text.h"
#include "data/database.h"

namespace varenda::school {

bool MayRecordAbsences(const auth::TCaller& caller) {
  return !caller.Supervisor || caller.Supervisor->CanManageAbsences;
}
bool IsEmptySlot(const std::string& text) {
  // Trimming comes first, so " - " is an empty slot as well.
  const std::string value = Trim(text);
  return value.empty() || value == "/" || value == "\\" || value == "-" || value == "0" ||
         value == "فراغ";
}

std::string SlotText(data::TQuery& query, const std::string& column) {
  data::TField* field = query.FindField(column);
  return field == nullptr || field->IsNull() ? std::string() : field->AsString();
}

std::optional<TDateTime> ReadDateByPosition(const std::string& text) {
  // Keeps the fixed positions below inside the text. Separators are not checked and whatever
  // follows character 10 is ignored, so "2026-03-05T08:00" gives 5 March 2026.
  if (text.size() < 10) return std::nullopt;
  const auto year = ParseInteger(text.substr(0, 4));
  const auto month = ParseInteger(text.substr(5, 2));
  const auto day = ParseInteger(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  if (!IsValidDate(static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day)))
    return std::nullopt;
  return TDateTime::FromParts(static_cast<int>(*year), static_cast<int>(*month),
                              static_cast<int>(*day));
}

std::string TermOf(TDateTime date) {
  const int month = date.Month();
  // Tested first, so the last return is left with months 4 to 8.
  if (month >= 9) return "الفصل الأول";
  if (month <= 3) return "الفصل الثاني";
  return "الفصل الثالث";
}

std::string SchoolYearOf(TDateTime date) {
  const int first = date.Month() >= 9 ? date.Year() : date.Year() - 1;
  return std::to_string(first) + "/" + std::to_string(first + 1);
}

std::string ReadSchoolYear(data::TQuery& query, TDateTime date) {
  std::string year;
  try {
    query.Close();
    query.SetSQL("SELECT [anne scolaire] FROM ecole");
    query.Open();
    if (!query.Eof()) year = Trim(query.Fields(0).AsString());
  } catch (const std::exception&) {
    // A school database without the table still records the absence, with the derived year.
  }
  query.Close();
  return year.empty() ? SchoolYearOf(date) : year;
}

std::array<bool, 8> PlannedSessions(data::TQuery& query, const std::string& classCode,
                                    const std::string& className, int weekday) {
  std::array<bool, 8> planned;
  planned.fill(true);
  try {
    query.Close();
    query.SetSQL(
        "SELECT tbl_classe_annex.* FROM tbl_classe_annex INNER JOIN tblclasse ON "
        "tbl_classe_annex.id_classe = tblclasse.idclasse WHERE tblclasse.codclasse = :code OR "
        "tblclasse.classe = :name");
    query.SetParam(":code", classCode);
    query.SetParam(":name", className);
    query.Open();
    // A weekday outside 1 to 5 leaves all eight sessions planned.
    if (!query.Eof() && weekday >= 1 && weekday <= 5) {
      for (int i = 1; i <= 8; ++i) {
        // Weekday 3, session 2 reads s32, prof32 and sal32. One of them filled is enough; the
        // placeholders of IsEmptySlot count as empty only in the s column.
        const std::string suffix = std::to_string(weekday) + std::to_string(i);
        planned[static_cast<size_t>(i - 1)] = !IsEmptySlot(SlotText(query, "s" + suffix)) ||
                                              !Trim(SlotText(query, "prof" + suffix)).empty() ||
                                              !Trim(SlotText(query, "sal" + suffix)).empty();
      }
    }
  } catch (const std::exception&) {
    // A failure halfway through the loop may have left some sessions already decided.
    planned.fill(true);
  }
  query.Close();
  return planned;
}

}  // namespace varenda::school
