/*
 * Reads columns of a query's current row without failing on a missing or NULL column, and carries
 * typed parameter values to a query. The readers look a column up by name and turn missing, NULL
 * and, for typed reads, unconvertible values into one fallback. The binding builders fill the
 * TParamValue member that matches its type tag, and BindAll later picks the setter by that tag, so
 * tag and member must agree.
 */
#include "school/db/record_fields.h"

#include <algorithm>

#include "common/text.h"

namespace varenda::school {

std::string FieldText(data::TQuery& query, std::string_view name) {
  data::TField* field = query.FindField(name);
  if (!field || field->IsNull())
    return {};
  return Trim(field->AsString());
}

long long FieldInt(data::TQuery& query, std::string_view name, long long fallback) {
  data::TField* field = query.FindField(name);
  if (!field || field->IsNull())
    return fallback;
  // Only data::TDbError becomes the fallback; another exception still reaches the caller.
  try {
    return field->AsInteger();
  } catch (const data::TDbError&) {
    return fallback;
  }
}

// Keys already in the object win over the row, so a caller can set its own value first. With
// firstColumn 1 and columns id, name, name, the id is passed over and the first name is kept. NULL
// becomes empty text, so the key is still present.
void AppendRowTexts(data::TQuery& query, Json& object, int firstColumn,
                    const std::vector<std::string>& skip) {
  const int count = query.FieldCount();
  for (int i = firstColumn; i < count; ++i) {
    data::TField& field = query.Fields(i);
    const std::string& name = field.Name();
    if (object.contains(name))
      continue;
    // Names in skip match through SameText, while the duplicate test above goes by the object's
    // exact key.
    if (std::any_of(skip.begin(), skip.end(),
                    [&](const std::string& s) { return SameText(s, name); }))
      continue;
    object[name] = field.IsNull() ? std::string() : field.AsString();
  }
}

TBinding TextBinding(std::string name, std::string text) {
  TBinding b{std::move(name), {}};
  b.Value.Type = data::TParamType::Text;
  b.Value.Text = std::move(text);
  return b;
}

TBinding IntBinding(std::string name, long long value) {
  TBinding b{std::move(name), {}};
  b.Value.Type = data::TParamType::Integer;
  b.Value.Integer = value;
  return b;
}

TBinding DoubleBinding(std::string name, double value) {
  TBinding b{std::move(name), {}};
  b.Value.Type = data::TParamType::Double;
  b.Value.Double = value;
  return b;
}

TBinding DateBinding(std::string name, const std::optional<TDateTime>& value) {
  TBinding b{std::move(name), {}};
  // With no date the value keeps its default type, which has to be Null for BindAll to send NULL.
  if (value) {
    b.Value.Type = data::TParamType::DateTime;
    b.Value.Date = *value;
  }
  return b;
}

void BindAll(data::TQuery& query, const std::vector<TBinding>& bindings) {
  for (const TBinding& b : bindings) {
    switch (b.Value.Type) {
      case data::TParamType::Text:
        query.SetParam(b.Name, b.Value.Text);
        break;
      case data::TParamType::Integer:
        query.SetParam(b.Name, b.Value.Integer);
        break;
      case data::TParamType::Double:
        query.SetParamDouble(b.Name, b.Value.Double);
        break;
      case data::TParamType::Boolean:
        // A boolean travels in the Integer member: 0 is false, anything else true.
        query.SetParamBool(b.Name, b.Value.Integer != 0);
        break;
      case data::TParamType::DateTime:
        query.SetParamDate(b.Name, b.Value.Date);
        break;
      case data::TParamType::Null:
        query.SetParamNull(b.Name);
        break;
    }
  }
}

// Unlike FieldText it keeps surrounding spaces, for values that must come back exactly as stored.
std::string FieldString(data::TQuery& query, std::string_view name) {
  data::TField* field = query.FindField(name);
  return field == nullptr || field->IsNull() ? std::string() : field->AsString();
}

bool FieldBool(data::TQuery& query, std::string_view name) {
  data::TField* field = query.FindField(name);
  if (field == nullptr || field->IsNull()) return false;
  try {
    return field->AsBoolean();
  } catch (const data::TDbError&) {
    return false;
  }
}

std::optional<TDateTime> FieldDay(data::TQuery& query, std::string_view name) {
  data::TField* field = query.FindField(name);
  if (field == nullptr || field->IsNull()) return std::nullopt;
  try {
    const TDateTime value = field->AsDateTime();
    // The time of day is cut off, so 2024-03-05 14:30 gives 2024-03-05. The zero date stands for
    // no day, which DayText then writes as empty text.
    return value.IsZero() ? std::nullopt : std::optional<TDateTime>(value.DatePart());
  } catch (const data::TDbError&) {
    return std::nullopt;
  }
}

std::string DayText(const std::optional<TDateTime>& day) {
  return day ? FormatDate(*day) : std::string();
}

}  // namespace varenda::school
