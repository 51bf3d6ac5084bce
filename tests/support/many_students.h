#pragma once
// A school whose student list is a long answer: several of the blocks a long answer is sent in.

#include <string>
#include <vector>

#include "support/school_fixture.h"

namespace varenda::test {

inline std::vector<std::string> SchoolOfManyStudents() {
  std::vector<std::string> sql = MinimalSchoolSchema();
  sql.push_back(
      "CREATE TABLE tbleleve (ideleve INTEGER PRIMARY KEY AUTOINCREMENT, [اللقب] TEXT(50), "
      "[الاسم] TEXT(50), classe TEXT(50), n_groupe LONG, d_sortie2 DATETIME, [date sortie] "
      "DATETIME)");
  std::string insert = "INSERT INTO tbleleve ([اللقب], [الاسم], classe, n_groupe) VALUES ";
  for (int i = 0; i < 3000; ++i) {
    if (i > 0) insert += ", ";
    insert += "('بن عبد الرحمان " + std::to_string(i) + "', 'محمد الأمين \"" + std::to_string(i) +
              "', 'أولى " + std::to_string(i % 9) + "', " + std::to_string(i % 3) + ")";
  }
  sql.push_back(insert);
  return sql;
}

}  // namespace varenda::test
