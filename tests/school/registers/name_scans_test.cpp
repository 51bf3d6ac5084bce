/*
 * Checks the scans for twins and for similar names against slow reference versions that compare
 * every student with every other. PlainTwins and PlainSimilar apply the same pair rules as plain
 * double loops, and ExpectSame demands equal indexes and remarks in equal order. Short handmade
 * lists pin the rules with literal results, and a generated demo school then repeats the
 * comparison on several hundred students.
 */
#include <gtest/gtest.h>

#include "data/database.h"
#include "demo/demo_school.h"
#include "school/db/school_database.h"
#include "school/records/arabic_search.h"
#include "school/registers/name_scans.h"
#include "school/registers/scan_reader.h"
#include "support/temp_dir.h"

namespace varenda::school {
namespace {

// The scans as the rules state them: every ordered pair of different students.
std::vector<TScanMatch> PlainTwins(const std::vector<TScanStudent>& students) {
  std::vector<TScanMatch> matches;
  for (size_t a = 0; a < students.size(); ++a) {
    std::string remark;
    // Starts at 0 and not after a, because each twin gets a remark of their own that names the
    // others, in list order.
    for (size_t b = 0; b < students.size(); ++b) {
      if (a != b && AreTwins(students[a], students[b]))
        remark += (remark.empty() ? "" : " و ") + TwinNote(students[b]);
    }
    // Students without a twin get no entry, so the result is ordered by index but may have gaps.
    if (!remark.empty()) matches.push_back({a, remark});
  }
  return matches;
}

std::vector<TScanMatch> PlainSimilar(const std::vector<TScanStudent>& students, bool fuzzy) {
  std::vector<TScanMatch> matches;
  for (size_t a = 0; a < students.size(); ++a) {
    const std::u32string firstA = NormalizeArabicUtf8(students[a].FirstName);
    const std::u32string familyA = NormalizeArabicUtf8(students[a].FamilyName);
    // A student lacking either name after normalising gets no remark, and the test on b below
    // keeps them out of other students' remarks.
    if (firstA.empty() || familyA.empty()) continue;
    std::string remark;
    for (size_t b = 0; b < students.size(); ++b) {
      const std::u32string firstB = NormalizeArabicUtf8(students[b].FirstName);
      const std::u32string familyB = NormalizeArabicUtf8(students[b].FamilyName);
      std::string description;
      // The description is filled by DescribeSimilar and used only when it returns true. It is
      // declared inside the loop, so nothing is carried over from the previous student.
      if (a != b && !firstB.empty() && !familyB.empty() &&
          DescribeSimilar(firstA, familyA, firstB, familyB, students[b], fuzzy, description))
        remark += (remark.empty() ? "" : " و ") + description;
    }
    if (!remark.empty()) matches.push_back({a, remark});
  }
  return matches;
}

void ExpectSame(const std::vector<TScanMatch>& grouped, const std::vector<TScanMatch>& plain) {
  // Must be fatal, since the loop indexes both lists. It leaves only this helper, so the calling
  // test goes on.
  ASSERT_EQ(grouped.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(grouped[i].Index, plain[i].Index) << i;
    EXPECT_EQ(grouped[i].Remark, plain[i].Remark) << i;
  }
}

// The first name comes before the family name. Parents and place default to empty, which the scans
// treat as unknown.
TScanStudent Student(std::string first, std::string family, std::string classe,
                     std::string birth, std::string father = "", std::string mother = "",
                     std::string place = "") {
  TScanStudent s;
  s.FirstName = std::move(first);
  s.FamilyName = std::move(family);
  s.Classe = std::move(classe);
  s.BirthDate = std::move(birth);
  s.Father = std::move(father);
  s.Mother = std::move(mother);
  s.BirthPlace = std::move(place);
  return s;
}

// Twins share a family name, whatever its letter case, and a birth date. Parents and birth place
// must not contradict each other, and an unknown value contradicts nothing.
TEST(NameScansTest, TwinsShareFamilyBirthAndKnownParents) {
  // The relation does not carry over from one pair to the next: سلمى has no birth place and is a
  // twin of both سارة from وهران and هدى from سعيدة, but those two are not twins of each other.
  const std::vector<TScanStudent> students = {
      Student("أمين", "Saidi", "1A", "2012-01-05", "علي"),
      Student("ياسين", "SAIDI", "1B", "2012-01-05", "علي"),
      Student("رضا", "saidi", "1C", "2012-01-05", "عمر"),        // another father
      Student("سارة", "بلقاسم", "2A", "2011-03-03", "", "", "وهران"),
      Student("سلمى", "بلقاسم", "2A", "2011-03-03", "", "", ""),  // place unknown: twins
      Student("هدى", "بلقاسم", "2B", "2011-03-03", "", "", "سعيدة"),  // another place
      Student("نور", "", "3A", "2010-01-01"),
      Student("ريم", "", "3A", "2010-01-01"),  // no family name: never twins
      Student("لينا", "بوزيد", "4A", "2010-02-02", "", "فاطمة"),
      Student("ليلى", "بوزيد", "4A", "2010-02-02", "", "فاطمة"),
      Student("لمياء", "بوزيد", "4B", "2010-02-02", "كمال", "فاطمة"),  // one father unknown
  };
  const std::vector<TScanMatch> twins = FindTwins(students);
  // Agreement alone would not notice a changed rule that both sides share, so the literal results
  // follow as well.
  ExpectSame(twins, PlainTwins(students));
  std::vector<std::pair<size_t, std::string>> got;
  for (const TScanMatch& m : twins) got.emplace_back(m.Index, m.Remark);
  // Index 2 is missing because of the other father, 6 and 7 because they have no family name.
  EXPECT_EQ(got, (std::vector<std::pair<size_t, std::string>>{
                     {0, "ياسين (1B)"},
                     {1, "أمين (1A)"},
                     {3, "سلمى (2A)"},
                     {4, "سارة (2A) و هدى (2B)"},
                     {5, "سلمى (2A)"},
                     {8, "ليلى (4A) و لمياء (4B)"},
                     {9, "لينا (4A) و لمياء (4B)"},
                     {10, "لينا (4A) و ليلى (4A)"},
                 }));
}

TEST(NameScansTest, SimilarNamesExactAndWithOneWeakLetter) {
  const std::vector<TScanStudent> students = {
      Student("أحمد", "بن علي", "1A", "2012-01-05", "محمد"),
      Student("احمد", "بن علي", "2B", ""),
      Student("أحمد", "بن علا", "3C", "2011-02-02"),  // one weak letter replaced
      Student("أحمد", "بو", "3D", ""),                 // too short for the close match
      Student("", "بن علي", "3E", ""),
  };
  std::vector<std::pair<size_t, std::string>> exact;
  for (const TScanMatch& m : FindSimilarNames(students, false)) exact.emplace_back(m.Index, m.Remark);
  // Spelling with or without hamza counts as equal even in the exact scan. Father and birth date
  // are added in brackets when known, so student 1, who has neither, appears as just "2B".
  EXPECT_EQ(exact, (std::vector<std::pair<size_t, std::string>>{
                       {0, "2B"}, {1, "1A (ابن: محمد - ت.م: 2012-01-05)"}}));
  const std::vector<TScanMatch> fuzzy = FindSimilarNames(students, true);
  ExpectSame(fuzzy, PlainSimilar(students, true));
  ASSERT_EQ(fuzzy.size(), 3u);
  // The family name is added when it differs from the student's own: بن علا is shown to student 0,
  // but the identical بن علي of class 2B is not.
  EXPECT_EQ(fuzzy[0].Remark, "2B و 3C [اللقب: بن علا] (ت.م: 2011-02-02)");
  // Entry 2 is student 2, since students 0, 1 and 2 are the three matches.
  EXPECT_EQ(fuzzy[2].Remark,
            "1A [اللقب: بن علي] (ابن: محمد - ت.م: 2012-01-05) و 2B [اللقب: بن علي]");
}

// The grouped scans give the plain pairwise walk's answer on the whole demo school.
TEST(NameScansTest, GroupedScansEqualThePairwiseWalkOnTheDemoSchool) {
  // Declared first and so destroyed last, after the query and the connection that use the file
  // inside it.
  test::TTempDir dir;
  const std::filesystem::path file = dir / "DB3.rar";
  std::string error;
  ASSERT_TRUE(demo::CreateDemoSchool(file, 1, error)) << error;
  const auto connection = data::OpenConnection(BuildConnStrings(file.string()).front());
  const auto query = connection->CreateQuery();

  const std::vector<TScanStudent> byFamily = ReadScanStudents(*query, TScanOrder::Twins);
  // Makes sure the comparison runs on a real amount of data and not on a nearly empty school.
  ASSERT_GT(byFamily.size(), 500u);
  const std::vector<TScanMatch> twins = FindTwins(byFamily);
  // Two empty results would compare as equal, so at least one match is required first.
  EXPECT_FALSE(twins.empty());
  ExpectSame(twins, PlainTwins(byFamily));

  // Each kind of scan reads the students in the order meant for it, and the flag passed on must
  // fit that order.
  for (const TScanOrder order : {TScanOrder::Names, TScanOrder::FuzzyNames}) {
    const bool fuzzy = order == TScanOrder::FuzzyNames;
    const std::vector<TScanStudent> students = ReadScanStudents(*query, order);
    const std::vector<TScanMatch> similar = FindSimilarNames(students, fuzzy);
    EXPECT_FALSE(similar.empty()) << fuzzy;
    ExpectSame(similar, PlainSimilar(students, fuzzy));
  }
}

}  // namespace
}  // namespace varenda::school
