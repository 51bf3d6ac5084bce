#pragma once
// Teacher accounts, generated from the school database's teacher table and timetable, kept in
// teachers_accounts.json.
//
// Thread safety: every operation takes FLock; look-ups return copies, so a request never reads
// a list another thread is changing.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth/account_store.h"
#include "common/json.h"

namespace varenda::data {
class TQuery;
}
namespace varenda::school {
class TSchoolDatabase;
}

namespace varenda::auth {

struct TTeacherAccount {
  int IdProf = 0;
  std::string Nom;
  std::string Prenom;
  std::string Subject;
  std::string Username;
  std::string Password;  // as generated: username, "-", five-digit PIN
  bool Active = true;
  std::vector<std::string> AssignedClasses;
  bool CustomClasses = false;
  std::string Token;       // memory only
  std::string TokenBasis;  // memory only: the credentials the token was made for

  // Membership by trimmed text ignoring case, else by class-name normalisation.
  bool HasClass(const std::string& classCode) const;
  void SetClasses(const std::vector<std::string>& classes);
  std::vector<std::string> GetClassesArray() const { return AssignedClasses; }
  Json ToJSON() const;
  void FromJSON(const Json& object);
};

// Username prefix of a subject ("mat", "ara", ..., "prof").
std::string SubjectPrefix(const std::string& subject);
// Class text in a comparable form: no blanks, ASCII digits, no words for year/section/group,
// short level letters, plain alef, lower case.
std::string NormalizeClassName(const std::string& text);

// The teacher file is an object whose member "accounts" holds the array; tokens are compared
// trimmed and ignoring case; a teacher logs in with the whole password or its PIN part.
struct TTeacherFormat {
  static constexpr TAuthRole kRole = TAuthRole::arTeacher;
  static const Json* AccountArray(const Json& root);
  static Json FileContent(Json accounts);
  static long long IdOf(const TTeacherAccount& account) { return account.IdProf; }
  static std::string CredentialsOf(const TTeacherAccount& account);
  static bool TokenMatches(const std::string& held, const std::string& presented);
  static std::vector<std::string> SecretKeys(const TTeacherAccount& account);
};

class TTeacherAccountsManager final : public TAccountStore<TTeacherAccount, TTeacherFormat> {
 public:
  // schoolDb tells which teacher table the school has; without it, the table is looked for at
  // each synchronisation.
  explicit TTeacherAccountsManager(std::filesystem::path filePath,
                                   school::TSchoolDatabase* schoolDb = nullptr);

  std::optional<TTeacherAccount> FindByIdProf(long long idProf) const { return FindById(idProf); }
  bool AuthenticateByPin(const std::string& pin, TTeacherAccount& account);
  bool Authenticate(const std::string& username, const std::string& password,
                    TTeacherAccount& account);

  // Run on the school database session's query; does nothing without one. The school database
  // is read before the store's lock is taken, so role checks never wait on it.
  void SyncWithDatabase(data::TQuery* query);
  void GenerateAllAccounts(data::TQuery* query, bool forceResetPasswords);
  void UpdateAccountClasses(long long idProf, const std::vector<std::string>& classes);
  void ResetAccountClassesToAuto(long long idProf, data::TQuery* query);

  // Applies a change to the account with that id and saves. A changed password must not open
  // another login (SecretTaken, nothing saved); a changed password takes effect at once: the
  // account gets the token of its new credentials, and the old token opens nothing.
  TAccountChange ChangeAccount(long long idProf, const std::function<void(TTeacherAccount&)>& change,
                               TTeacherAccount& result);

 private:
  struct TTeacherTable;
  TTeacherTable ReadTeacherTable(data::TQuery& query) const;
  void ApplyLocked(const TTeacherTable& table);
  std::string GenerateUsernameLocked(const std::string& subject, int excludedId) const;
  std::string GeneratePasswordLocked(TTeacherAccount& account) const;

  school::TSchoolDatabase* const FSchoolDb;
};

}  // namespace varenda::auth
