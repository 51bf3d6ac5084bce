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
  std::string Token;  // memory only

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

class TTeacherAccountsManager {
 public:
  // schoolDb tells which teacher table the school has; without it, the table is looked for at
  // each synchronisation.
  explicit TTeacherAccountsManager(std::filesystem::path filePath,
                                   school::TSchoolDatabase* schoolDb = nullptr);

  // Missing file: empty store. A file that cannot be read is moved aside (kept for the
  // administrator) and the store starts empty.
  void Load();
  // Throws std::runtime_error when the file cannot be written.
  void Save();

  std::optional<TTeacherAccount> FindByIdProf(int idProf) const;
  std::optional<TTeacherAccount> FindByUsername(const std::string& username) const;
  std::optional<TTeacherAccount> FindByToken(const std::string& token) const;
  bool AuthenticateByPin(const std::string& pin, const std::string& machineId,
                         TTeacherAccount& account);
  bool Authenticate(const std::string& username, const std::string& password,
                    const std::string& machineId, TTeacherAccount& account);
  void RegenerateTokens(const std::string& machineId);

  // Run on the school database session's query; does nothing without one.
  void SyncWithDatabase(data::TQuery* query);
  void GenerateAllAccounts(data::TQuery* query, bool forceResetPasswords);
  void UpdateAccountClasses(int idProf, const std::vector<std::string>& classes);
  void ResetAccountClassesToAuto(int idProf, data::TQuery* query);

  // Applies a change to the account with that id and saves; false when there is none.
  bool ChangeAccount(int idProf, const std::function<void(TTeacherAccount&)>& change,
                     TTeacherAccount& result);

  Json ToJSONArray() const;
  std::vector<TTeacherAccount> Accounts() const;
  const std::filesystem::path& FilePath() const { return FFilePath; }

 private:
  void SaveLocked();
  void SyncLocked(data::TQuery& query);
  std::string GenerateUsernameLocked(const std::string& subject, int excludedId) const;
  std::string GeneratePasswordLocked(const std::string& username);
  TTeacherAccount* FindLocked(int idProf);

  const std::filesystem::path FFilePath;
  school::TSchoolDatabase* const FSchoolDb;
  mutable std::mutex FLock;
  std::vector<TTeacherAccount> FAccounts;  // guarded by FLock
};

}  // namespace varenda::auth
