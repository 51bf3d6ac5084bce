#include "school/absences/absence_audit.h"

#include "data/database.h"

namespace varenda::school {

Json AbsenceRowOf(data::TQuery& q, std::string_view table, std::string_view keyColumn,
                  long long id) {
  Json row = Json::object();
  try {
    q.SetSQL("SELECT * FROM " + std::string(table) + " WHERE [" + std::string(keyColumn) +
             "] = :id");
    q.SetParam(":id", id);
    q.Open();
    if (!q.Eof()) {
      const std::vector<std::string> names = q.FieldNames();
      for (size_t i = 0; i < names.size(); ++i) {
        data::TField& field = q.Fields(static_cast<int>(i));
        row[names[i]] = field.IsNull() ? Json() : Json(field.AsString());
      }
    }
    q.Close();
  } catch (const std::exception&) {
    // The log then says what was sent, without the values before: the edit itself goes on.
    q.Close();
    return Json::object();
  }
  return row;
}

}  // namespace varenda::school
