/*
 * Decides whether a class named by a client is one a teacher may see. TClassRequest prepares the
 * requested wording once, in two forms, and compares each candidate with both. The account's own
 * list is tried first; tblclasse is read just when that fails, until a row settles the question.
 */
#include "school/records/class_designation.h"

#include "auth/teacher_accounts.h"
#include "data/database.h"
#include "common/text.h"

namespace varenda::school {

namespace {

std::string WithoutSpaces(std::string_view text) {
  return ReplaceAll(text, " ", "");
}

}  // namespace

TClassRequest::TClassRequest(std::string_view requested)
    : FNormalized(auth::NormalizeClassName(std::string(requested))),
      FCompact(WithoutSpaces(requested)) {}

// A request "1 AM 2" has the compact form "1AM2", which a stored "1am2" matches.
bool TClassRequest::Matches(std::string_view candidate) const {
  if (!FNormalized.empty() && auth::NormalizeClassName(std::string(candidate)) == FNormalized)
    return true;
  // An empty request must not pick the first row whose code is empty too.
  return !FCompact.empty() && SameText(WithoutSpaces(candidate), FCompact);
}

bool TClassRequest::IsDesignatedBy(std::string_view code, std::string_view name) const {
  return Matches(code) || Matches(name);
}

bool TeacherMaySeeClass(data::TQuery& query, const auth::TTeacherAccount& account,
                        const std::string& classe) {
  if (account.HasClass(classe))
    return true;
  const school::TClassRequest request(classe);
  query.Close();
  query.SetSQL("SELECT codclasse, classe FROM tblclasse");
  query.Open();
  bool allowed = false;
  for (; !query.Eof() && !allowed; query.Next()) {
    const std::string code = query.FieldByName("codclasse").AsString();
    const std::string name = query.FieldByName("classe").AsString();
    // Both halves must hold for the same row: the request designates it, and the account lists it
    // by code or by name. Otherwise the scan goes on.
    allowed =
        request.IsDesignatedBy(code, name) && (account.HasClass(code) || account.HasClass(name));
  }
  query.Close();
  return allowed;
}

}  // namespace varenda::school
