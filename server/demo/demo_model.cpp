/*
 * Supplies the small values the demo school's rows are filled with (dates, digits, phone numbers,
 * names, terms) and finds or extends its tables by name. The functions keep no state: chance comes
 * from the TDemoRandom passed in, so adding or dropping a draw changes what follows for the same
 * seed. NewRow goes through TableRows, which throws on an unknown table name.
 */
#include "demo/demo_model.h"

#include <cstdio>
#include <stdexcept>

#include "demo/demo_names.h"

namespace varenda::demo {

std::string Text(std::string_view text) {
  return std::string(text);
}

std::string Date(int year, int month, int day) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
  return buffer;
}

std::string RandomDate(TDemoRandom& random, int year) {
  const int month = random.Uniform(1, 12);
  // February has 28 days whatever the year, so 29 February is never drawn and the result is a
  // valid date.
  const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Date(year, month, random.Uniform(1, days[month - 1]));
}

std::string RandomDateBetween(TDemoRandom& random, TDateTime first, TDateTime last) {
  // A last day before the first gives a negative span, which is clamped to 0 below, so the result
  // is then first.
  const int span = static_cast<int>(last.Value - first.Value);
  return FormatDate(first.AddDays(random.Uniform(0, std::max(span, 0))));
}

std::string Digits(TDemoRandom& random, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) {
    digits += static_cast<char>('0' + random.Uniform(0, 9));
  }
  return digits;
}

// Mobile numbers in a fixed-looking block so that they read as placeholders.
std::string Phone(TDemoRandom& random) {
  static constexpr std::array<std::string_view, 3> kPrefixes = {"0550", "0660", "0770"};
  return std::string(random.Pick(std::span<const std::string_view>(kPrefixes))) + "00" +
         Digits(random, 4);
}

std::string TermOf(TDateTime day) {
  const int month = day.Month();
  // September to December is the first term, January to March the second, April to August the
  // third.
  if (month >= 9) {
    return "الفصل الأول";
  }
  return month <= 3 ? "الفصل الثاني" : "الفصل الثالث";
}

TDemoTableRows& TableRows(TSchool& school, std::string_view name) {
  for (auto& table : school.Tables) {
    if (table.Table->Name == name) {
      return table;
    }
  }
  throw std::logic_error("demo school: unknown table " + std::string(name));
}

TDemoRow& NewRow(TSchool& school, std::string_view table) {
  auto& rows = TableRows(school, table);
  rows.Rows.emplace_back(*rows.Table);
  return rows.Rows.back();
}

std::string Cell(int day, int period) {
  return std::to_string(day + 1) + std::to_string(period + 1);
}

TPerson RandomPerson(TDemoRandom& random, bool female) {
  TPerson person;
  person.Female = female;
  person.Nom = Text(random.Pick(FamilyNames()));
  person.Prenom = Text(random.Pick(female ? GirlNames() : BoyNames()));
  return person;
}

// The subject a teacher of the group is registered with.
std::string_view SubjectOfGroup(int group) {
  // Group 5 has two subjects; the first in kSubjects wins. An unknown group gives an empty view.
  for (const auto& subject : kSubjects) {
    if (subject.Group == group) {
      return subject.Name;
    }
  }
  return {};
}

}  // namespace varenda::demo
