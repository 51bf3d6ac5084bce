/*
 * Keeps the supervisors' login accounts in step with the staff table of the school database. A
 * synchronisation reads the matching staff rows without a lock, then updates, adds or drops
 * accounts by name and saves the list; GenerateAllAccounts runs it first and then fills in or
 * resets usernames and PINs. Methods that give out or change a PIN take the credentials lock
 * before FLock and keep both until the list is saved, so that a PIN found free is still free when
 * it is stored.
 */
#include "auth/supervisor_accounts.h"

#include <algorithm>
#include <cstdio>

#include "auth/account_common.h"
#include "auth/server_auth.h"
#include "common/text.h"
#include "data/database.h"

namespace varenda::auth {
namespace {

// Default PIN constants of this store; the secretariat store has its own.

constexpr const char* kExcludedTitleWords[] = {"اقتصاد", "مصالح", "مخبر",  "تمريض", "صحي",
                                               "وقاية",  "أمن",   "حراسة", "مهني",  "نظافة"};

// The first five titles are accepted as they are; the shorter fragments after them count only when
// the title has none of the ten refused words. Those words repeat kExcludedTitleWords, so the two
// lists have to change together. ReadSupervisorRows takes the columns by position, so their order
// matters too.
constexpr const char* kStaffQuery =
    "SELECT nom, prenom, travail FROM tbl_travail WHERE (  (travail LIKE '%مشرف التربية%') OR   "
    "(travail LIKE '%مشرف رئيسي للتربية%') OR   (travail LIKE '%مشرف رئيس للتربية%') OR   (travail "
    "LIKE '%مساعد التربية%') OR   (travail LIKE '%مساعد رئيسي للتربية%') OR   (    ((travail LIKE "
    "'%مشرف%') OR (travail LIKE '%مساعد تربية%') OR (travail LIKE '%مساعد رئيسي تربية%'))     AND "
    "(travail NOT LIKE '%اقتصاد%')     AND (travail NOT LIKE '%مصالح%')     AND (travail NOT LIKE "
    "'%مخبر%')     AND (travail NOT LIKE '%تمريض%')     AND (travail NOT LIKE '%صحي%')     AND "
    "(travail NOT LIKE '%وقاية%')     AND (travail NOT LIKE '%أمن%')     AND (travail NOT LIKE "
    "'%حراسة%')     AND (travail NOT LIKE '%مهني%')     AND (travail NOT LIKE '%نظافة%')  )) ORDER "
    "BY nom, prenom";

bool HasExcludedWord(const std::string& rank) {
  for (const char* word : kExcludedTitleWords) {
    if (Contains(rank, word))
      return true;
  }
  return false;
}

// Pads to two digits: 7 gives sup07 and 123 gives sup123. The buffer has room for the three
// letters, the 11 characters of the longest 32-bit int and the closing zero.
std::string DefaultUsername(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "sup%02d", n);
  return text;
}

}  // namespace

Json TSupervisorAccount::ToJSON() const {
  Json object = Json::object();
  object["id"] = Id;
  object["nom"] = Nom;
  object["prenom"] = Prenom;
  // Derived for readers of the object; FromJSON does not read it back.
  object["name"] = Trim(Prenom + " " + Nom);
  object["rank"] = Rank;
  object["username"] = Username;
  object["password"] = Password;
  object["active"] = Active;
  object["can_send_cert_requests"] = CanSendCertRequests;
  object["can_manage_absences"] = CanManageAbsences;
  return object;
}

// A key that yields no value leaves its field alone, so a partial object changes just what it
// names.
void TSupervisorAccount::FromJSON(const Json& object) {
  if (auto id = ReadId(object, "id"))
    Id = *id;
  if (auto text = ReadText(object, "nom"))
    Nom = *text;
  if (auto text = ReadText(object, "prenom"))
    Prenom = *text;
  if (auto text = ReadText(object, "rank"))
    Rank = *text;
  if (auto text = ReadText(object, "username"))
    Username = *text;
  if (auto text = ReadText(object, "password"))
    Password = *text;
  if (auto flag = ReadFlag(object, "active"))
    Active = *flag;
  if (auto flag = ReadFlag(object, "can_send_cert_requests"))
    CanSendCertRequests = *flag;
  if (auto flag = ReadFlag(object, "can_manage_absences"))
    CanManageAbsences = *flag;
}

TSupervisorAccountsManager::TSupervisorAccountsManager(std::filesystem::path filePath)
    : TPinAccountStore(std::move(filePath)) {}

namespace {

struct TStaffRow {
  std::string Nom;
  std::string Prenom;
  std::string Title;
};

// The supervisors of the staff table, in its order; throws TDbError when it cannot be read.
std::vector<TStaffRow> ReadSupervisorRows(data::TQuery& query) {
  std::vector<TStaffRow> rows;
  // The query belongs to the caller and may still be open from an earlier use, so it is closed
  // before its SQL is replaced.
  query.Close();
  query.SetSQL(kStaffQuery);
  query.Open();
  for (; !query.Eof(); query.Next()) {
    rows.push_back({Trim(query.Fields(0).AsString()), Trim(query.Fields(1).AsString()),
                    Trim(query.Fields(2).AsString())});
  }
  query.Close();
  return rows;
}

}  // namespace

void TSupervisorAccountsManager::SyncWithDatabase(data::TQuery* query) {
  if (query == nullptr)
    return;
  // The staff table is read before any lock is taken: role checks of every request wait on the
  // store's lock, and a slow school database must not hold them up.
  std::vector<TStaffRow> rows;
  try {
    rows = ReadSupervisorRows(*query);
  } catch (const std::exception&) {
    // The staff table could not be read: the file stays as it was.
    std::lock_guard lock(FLock);
    std::erase_if(FAccounts, [](const TSupervisorAccount& a) { return HasExcludedWord(a.Rank); });
    return;
  }
  // The credentials lock comes before FLock here as in the other methods that need both; the
  // opposite order in one place could leave two threads waiting for each other.
  const auto credentials = LockCredentials();
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  std::erase_if(FAccounts, [](const TSupervisorAccount& a) { return HasExcludedWord(a.Rank); });
  // New ids start one above the highest still in the list: 2, 3 and 5 give 6, an empty list gives
  // 1.
  int nextId = 1;
  for (const TSupervisorAccount& account : FAccounts)
    nextId = std::max(nextId, account.Id + 1);
  // Runs parallel to FAccounts, so it is sized after the erase above and grows with each account
  // added below.
  std::vector<bool> matched(FAccounts.size(), false);
  for (const TStaffRow& row : rows) {
    // People are matched by family and given name, as the query returns no id. Two rows with the
    // same names therefore share one account, which ends up with the rank of the later row.
    auto existing =
        std::find_if(FAccounts.begin(), FAccounts.end(), [&](const TSupervisorAccount& a) {
          return SameText(a.Nom, row.Nom) && SameText(a.Prenom, row.Prenom);
        });
    if (existing != FAccounts.end()) {
      // Only the rank follows the staff table; the username, PIN and rights of a known account
      // stay.
      existing->Rank = row.Title;
      matched[existing - FAccounts.begin()] = true;
      continue;
    }
    TSupervisorAccount account;
    account.Id = nextId++;
    account.Nom = row.Nom;
    account.Prenom = row.Prenom;
    account.Rank = row.Title;
    account.Username = FreeUsernameLocked(account.Id);
    account.Password = FreePinLocked(account);
    // Added before the next row is handled, so that the username search sees the name just given.
    FAccounts.push_back(std::move(account));
    matched.push_back(true);
  }
  // Accounts whose person is in none of the rows are left out here and so lose their login.
  std::vector<TSupervisorAccount> kept;
  for (size_t i = 0; i < FAccounts.size(); ++i) {
    if (matched[i])
      kept.push_back(std::move(FAccounts[i]));
  }
  FAccounts = std::move(kept);
  SaveLocked();
}

// Counts up from n until no account has the name: with sup04 and sup05 taken, 4 gives sup06. The
// list is finite, so the search ends.
std::string TSupervisorAccountsManager::FreeUsernameLocked(int n) const {
  for (int k = n;; ++k) {
    const std::string candidate = DefaultUsername(k);
    if (!FindByUsernameIn(FAccounts, candidate))
      return candidate;
  }
}

void TSupervisorAccountsManager::GenerateAllAccounts(data::TQuery* query,
                                                     bool forceResetPasswords) {
  // Called before the locks are taken, because it takes the same ones itself.
  SyncWithDatabase(query);
  const auto credentials = LockCredentials();
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  if (forceResetPasswords) {
    // New PINs are drawn one by one, so each is checked against those already handed out.
    for (TSupervisorAccount& account : FAccounts)
      account.Password.clear();
  }
  int i = 0;
  for (TSupervisorAccount& account : FAccounts) {
    ++i;
    // A forced reset numbers the accounts by position and not by Id: the third one becomes sup03
    // even if its Id is 9.
    if (forceResetPasswords || account.Username.empty())
      account.Username = DefaultUsername(i);
    if (account.Password.empty())
      account.Password = FreePinLocked(account);
    // Accounts that had been switched off are active again after this.
    account.Active = true;
  }
  RefreshTokensLocked();
  SaveLocked();
}

TAccountChange TSupervisorAccountsManager::UpdateAccount(long long id, const std::string& username,
                                                         const std::string& password, bool active,
                                                         bool canSendCert, bool canManageAbs) {
  const auto credentials = LockCredentials();
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  TSupervisorAccount* account = FindLocked(id);
  if (account == nullptr)
    return TAccountChange::NotFound;
  // The edits go to a copy, so that a refused PIN leaves the stored account as it was. A blank
  // username or password keeps the present one.
  TSupervisorAccount changed = *account;
  if (const std::string name = Trim(username); !name.empty())
    changed.Username = name;
  if (const std::string pin = Trim(password); !pin.empty())
    changed.Password = pin;
  changed.Active = active;
  changed.CanSendCertRequests = canSendCert;
  changed.CanManageAbsences = canManageAbs;
  // An unchanged PIN needs no check. For a new one, the account holds the new values at its own
  // place in the list while SecretTakenLocked looks, and the second swap puts the old ones back
  // whatever the answer. FLock keeps this interim state out of sight.
  if (changed.Password != account->Password) {
    std::swap(*account, changed);
    const bool taken = SecretTakenLocked(*account);
    std::swap(*account, changed);
    if (taken)
      return TAccountChange::SecretTaken;
  }
  *account = std::move(changed);
  RefreshToken(*account);
  SaveLocked();
  return TAccountChange::Done;
}

}  // namespace varenda::auth
