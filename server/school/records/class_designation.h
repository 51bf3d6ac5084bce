#pragma once
// Whether a tblclasse row (code and name) names the class a client asked for, whatever the
// spacing, digit script or level wording the client used.

#include <string>
#include <string_view>

namespace varenda::data {
class TQuery;
}
namespace varenda::auth {
struct TTeacherAccount;
}

namespace varenda::school {

class TClassRequest {
 public:
  explicit TClassRequest(std::string_view requested);

  // True when the code or the name matches the request after class-name normalisation, or
  // with all spaces removed ignoring ASCII letter case.
  bool IsDesignatedBy(std::string_view code, std::string_view name) const;

 private:
  bool Matches(std::string_view candidate) const;

  std::string FNormalized;
  std::string FCompact;
};

// Whether the class a client named (code or name, in any wording) is one of the teacher's:
// by the account's own list first, else through the tblclasse row that the name designates.
bool TeacherMaySeeClass(data::TQuery& query, const auth::TTeacherAccount& account,
                        const std::string& classe);

}  // namespace varenda::school
