#pragma once
// Column readers shared by the class and staff routes: the school databases differ in which
// optional columns they carry, so every read tolerates a missing column.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "data/database.h"

namespace varenda::school {

// Trimmed text of the column, empty when the row set has no such column or it is NULL.
std::string FieldText(data::TQuery& query, std::string_view name);

// Integer of the column; the fallback when missing, NULL or not a number.
long long FieldInt(data::TQuery& query, std::string_view name, long long fallback = 0);

// Text of the column as stored (not trimmed), empty when missing or NULL.
std::string FieldString(data::TQuery& query, std::string_view name);

// A yes/no column; false when missing, NULL or unreadable.
bool FieldBool(data::TQuery& query, std::string_view name);

// The day of a date column; nothing when missing, NULL, the zero date or unreadable.
std::optional<TDateTime> FieldDay(data::TQuery& query, std::string_view name);

// "yyyy-mm-dd", or empty text for no day.
std::string DayText(const std::optional<TDateTime>& day);

// Every column of the current row as text under its own name; the first column of a name wins.
// Names in skip are left out.
void AppendRowTexts(data::TQuery& query, Json& object, int firstColumn = 0,
                    const std::vector<std::string>& skip = {});

// One named parameter value, kept so a statement can be bound again after its text changes.
struct TBinding {
  std::string Name;
  data::TParamValue Value;
};

TBinding TextBinding(std::string name, std::string text);
TBinding IntBinding(std::string name, long long value);
TBinding DoubleBinding(std::string name, double value);
// A real date binds as a date, no date as NULL.
TBinding DateBinding(std::string name, const std::optional<TDateTime>& value);

void BindAll(data::TQuery& query, const std::vector<TBinding>& bindings);

}  // namespace varenda::school
