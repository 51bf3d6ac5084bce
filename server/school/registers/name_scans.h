#pragma once
// The twin and similar-name scans of the special lists. The rules compare every ordered pair of
// enrolled students, but a pair can only match when it shares a key (the family name and birth
// date for twins, the normalised first name for similar names), so each student is compared
// with the students of its own key alone. Keys are visited in scan order, so the remarks and
// the order of the flagged students are those of the plain pairwise walk.
//
// Pure functions; safe from any thread.

#include <string>
#include <vector>

namespace varenda::school {

// One enrolled student as the scans read it; texts trimmed, birth date "yyyy-mm-dd" or empty.
struct TScanStudent {
  std::string FirstName;
  std::string FamilyName;
  std::string Classe;
  std::string BirthDate;
  std::string Redoublant;
  std::string Habitation;
  std::string Sex;
  std::string BirthPlace;
  std::string Father;
  std::string Mother;
};

// A flagged student: its position in the scan and what its remark says of the others.
struct TScanMatch {
  size_t Index = 0;
  std::string Remark;
};

// Students sharing family name (ignoring letter case) and birth date whose known parents (else
// birth places) agree; in scan order. Remark: "<first name> (<class>)" of each twin, joined by
// " و ".
std::vector<TScanMatch> FindTwins(const std::vector<TScanStudent>& students);

// Students with the same normalised first name and the same normalised family name, or, when
// fuzzy, a family name that differs by one weak letter (both at least 3 letters); in scan order.
// Remark: the class of each match, its family name when it differs, and its father or birth
// date, joined by " و ".
std::vector<TScanMatch> FindSimilarNames(const std::vector<TScanStudent>& students, bool fuzzy);

// The same two rules applied to every ordered pair, as the reference the grouped scans must
// equal.
bool AreTwins(const TScanStudent& a, const TScanStudent& b);
// The description of b in a's remark, or nothing when the names do not match.
bool DescribeSimilar(const std::u32string& firstA, const std::u32string& familyA,
                     const std::u32string& firstB, const std::u32string& familyB,
                     const TScanStudent& b, bool fuzzy, std::string& description);

// "<first name> (<class>)", the note a twin adds to the other's remark.
std::string TwinNote(const TScanStudent& b);

}  // namespace varenda::school
