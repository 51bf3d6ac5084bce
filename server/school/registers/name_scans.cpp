/*
 * Finds students who look like twins or who bear similar names, and builds the remark that names
 * the others. Both scans first put the students into groups by a shared key, then compare each
 * student only with its own group, which avoids walking all pairs. The key only gathers
 * candidates: AreTwins and DescribeSimilar take the decision. Students lacking a part the rule
 * needs stay outside every group and are skipped. Results refer to students by position, so they
 * are meaningful only beside the vector that was scanned.
 */
#include "school/registers/name_scans.h"

#include <unordered_map>

#include "common/text.h"
#include "school/records/arabic_search.h"

namespace varenda::school {
namespace {

constexpr const char* kJoin = " و ";

bool Known(const std::string& text) { return !text.empty(); }

// Equal when both are known and the same ignoring letter case; unknown on either side: nothing
// to say.
enum class TAgreement { Unknown, Same, Different };
// Unknown is kept apart from Different so that a missing parent does not count against a pair;
// AreTwins then moves on to the next field.
TAgreement Compare(const std::string& a, const std::string& b) {
  if (!Known(a) || !Known(b)) return TAgreement::Unknown;
  return SameText(a, b) ? TAgreement::Same : TAgreement::Different;
}

void AppendNote(std::string& remark, const std::string& note) {
  if (!remark.empty()) remark += kJoin;
  remark += note;
}

// Positions of the students sharing each key, keys in the order they first appear.
template <typename TKey, typename THash = std::hash<TKey>>
struct TGroups {
  std::unordered_map<TKey, size_t, THash> Slot;
  std::vector<std::vector<size_t>> Members;
  // Set by Add to the last group given for a student, so a student should be added under one key
  // at most.
  std::vector<long> GroupOf;  // per student; -1 outside every group

  explicit TGroups(size_t students) : GroupOf(students, -1) {}

  // Keys A, B, A for students 0, 1, 2 give Members {0, 2} and {1}, and GroupOf 0, 1, 0.
  void Add(const TKey& key, size_t index) {
    // The size is taken before Members grows, so for a new key it is the position of the vector
    // appended next. For a known key try_emplace leaves the stored slot as it was.
    auto [it, added] = Slot.try_emplace(key, Members.size());
    if (added) Members.emplace_back();
    Members[it->second].push_back(index);
    GroupOf[index] = static_cast<long>(it->second);
  }
};

struct TNormalised {
  std::u32string First;
  std::u32string Family;
};

}  // namespace

// The first of father, mother and birth place that is known on both sides decides alone. Equal
// fathers make twins even if the mothers differ, and when no field can be compared the shared
// family name and birth date are enough.
bool AreTwins(const TScanStudent& a, const TScanStudent& b) {
  if (!Known(a.FamilyName) || !Known(a.BirthDate)) return false;
  if (!SameText(a.FamilyName, b.FamilyName) || a.BirthDate != b.BirthDate) return false;
  for (const auto& [x, y] : {std::pair{&a.Father, &b.Father}, std::pair{&a.Mother, &b.Mother},
                             std::pair{&a.BirthPlace, &b.BirthPlace}}) {
    const TAgreement agreement = Compare(*x, *y);
    if (agreement != TAgreement::Unknown) return agreement == TAgreement::Same;
  }
  return true;
}

std::string TwinNote(const TScanStudent& b) { return b.FirstName + " (" + b.Classe + ")"; }

// The description is replaced when the names match and left untouched otherwise, so callers may
// read it only after true. Class 3A, father Ali and birth date 2010-05-01 give "3A (ابن: Ali -
// ت.م: 2010-05-01)".
bool DescribeSimilar(const std::u32string& firstA, const std::u32string& familyA,
                     const std::u32string& firstB, const std::u32string& familyB,
                     const TScanStudent& b, bool fuzzy, std::string& description) {
  if (firstA != firstB) return false;
  const bool exact = familyA == familyB;
  // The tolerant comparison is tried only for unequal names of three characters or more on both
  // sides. Sizes count code points, not UTF-8 bytes, because the names are u32string.
  const bool close = !exact && fuzzy && familyA.size() >= 3 && familyB.size() >= 3 &&
                     TolerantNameEqual(familyA, familyB);
  if (!exact && !close) return false;
  description = b.Classe;
  if (close) description += " [اللقب: " + b.FamilyName + "]";
  if (Known(b.Father)) {
    description += " (ابن: " + b.Father;
    if (Known(b.BirthDate)) description += " - ت.م: " + b.BirthDate;
    description += ")";
  } else if (Known(b.BirthDate)) {
    description += " (ت.م: " + b.BirthDate + ")";
  }
  return true;
}

std::vector<TScanMatch> FindTwins(const std::vector<TScanStudent>& students) {
  // Twins share the family name (letter case aside) and the birth date.
  TGroups<std::string> groups(students.size());
  for (size_t i = 0; i < students.size(); ++i) {
    const TScanStudent& s = students[i];
    // The key must not separate two students whom AreTwins would accept, since students of
    // different groups are not compared. The line break keeps the name and the date apart within
    // the key.
    if (Known(s.FamilyName) && Known(s.BirthDate))
      groups.Add(ToLowerAscii(s.FamilyName) + '\n' + s.BirthDate, i);
  }
  std::vector<TScanMatch> matches;
  for (size_t a = 0; a < students.size(); ++a) {
    if (groups.GroupOf[a] < 0) continue;
    std::string remark;
    // Being twins does not carry over within a group. With fathers X, unknown and Y and nothing
    // else known, the second matches both others, but the first and third do not match, so every
    // pair is tested.
    for (size_t b : groups.Members[static_cast<size_t>(groups.GroupOf[a])]) {
      if (b != a && AreTwins(students[a], students[b])) AppendNote(remark, TwinNote(students[b]));
    }
    if (!remark.empty()) matches.push_back({a, std::move(remark)});
  }
  return matches;
}

std::vector<TScanMatch> FindSimilarNames(const std::vector<TScanStudent>& students, bool fuzzy) {
  std::vector<TNormalised> names(students.size());
  TGroups<std::u32string> groups(students.size());
  for (size_t i = 0; i < students.size(); ++i) {
    names[i] = {NormalizeArabicUtf8(students[i].FirstName),
                NormalizeArabicUtf8(students[i].FamilyName)};
    // A name that normalises to nothing is left out; otherwise two empty family names would count
    // as an exact match.
    if (!names[i].First.empty() && !names[i].Family.empty()) groups.Add(names[i].First, i);
  }
  std::vector<TScanMatch> matches;
  std::string description;
  for (size_t a = 0; a < students.size(); ++a) {
    if (groups.GroupOf[a] < 0) continue;
    std::string remark;
    for (size_t b : groups.Members[static_cast<size_t>(groups.GroupOf[a])]) {
      if (b != a && DescribeSimilar(names[a].First, names[a].Family, names[b].First,
                                    names[b].Family, students[b], fuzzy, description))
        AppendNote(remark, description);
    }
    if (!remark.empty()) matches.push_back({a, std::move(remark)});
  }
  return matches;
}

}  // namespace varenda::school
