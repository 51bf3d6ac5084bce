/*
 * Keeps the login accounts of the secretariat staff: matches them to the staff table, edits them
 * and converts them to and from JSON. A sync reads the staff rows first, then locks, and adds an
 * account with a drawn PIN for each person who has none. Operations that set passwords take the
 * registry's lock before FLock. Each change calls EnsureReadableLocked before it touches FAccounts
 * and writes the file before it reports success.
 */
#include "auth/secretariat_accounts.h"

#include <algorithm>
#include <cstdio>

#include "auth/account_common.h"
#include "auth/server_auth.h"
#include "common/text.h"
#include "data/database.h"

namespace varenda::auth {
namespace {

constexpr const char* kDefaultTitle = "كاتب أمانة";
constexpr const char* kExcludedTitleWords[] = {"وقاية", "أمن", "حراسة", "مهني", "نظافة", "صيانة"};

// The parentheses around the OR group matter: AND binds tighter, so without them the exclusions
// would apply to the last LIKE alone. ReadSecretariatRows relies on the column order.
constexpr const char* kStaffQuery =
    "SELECT nom, prenom, travail FROM tbl_travail WHERE (  (travail LIKE '%كاتب%') OR   (travail "
    "LIKE '%أمانة%') OR   (travail LIKE '%سكرتير%') OR   (travail LIKE '%إدارة%') OR   (travail "
    "LIKE '%حفظ البيانات%') OR   (travail LIKE '%مكتب%') OR   (travail LIKE '%متصرف%') OR   "
    "(travail LIKE '%ملحق%')) AND (travail NOT LIKE '%وقاية%') AND (travail NOT LIKE '%أمن%') AND "
    "(travail NOT LIKE '%حراسة%') AND (travail NOT LIKE '%صيانة%') AND (travail NOT LIKE "
    "'%نظافة%') AND (travail NOT LIKE '%مهني%') AND (travail NOT LIKE '%تربية%') AND (travail NOT "
    "LIKE '%استشارة%') ORDER BY nom, prenom";

bool HasExcludedWord(const std::string& title) {
  for (const char* word : kExcludedTitleWords) {
    if (Contains(title, word))
      return true;
  }
  return false;
}

// Pads to two digits at least: 3 gives "sec03", 120 gives "sec120".
std::string DefaultUsername(int k) {
  char text[16];
  std::snprintf(text, sizeof text, "sec%02d", k);
  return text;
}

// Has no password yet; the caller draws a PIN before storing it. The fixed id 1 cannot clash
// because the account is used only when the list is empty.
TSecretariatAccount DefaultAccount() {
  TSecretariatAccount account;
  account.Id = 1;
  account.Nom = "المدير";
  account.Prenom = "أمانة";
  account.Title = "كاتب رئيسي للأمانة";
  account.Username = "sec01";
  return account;
}

}  // namespace

// Token and TokenBasis are not written, and FromJSON does not read them, so a session is not
// carried through the JSON. "name" is derived and is not read back either.
Json TSecretariatAccount::ToJSON() const {
  Json object = Json::object();
  object["id"] = Id;
  object["nom"] = Nom;
  object["prenom"] = Prenom;
  object["name"] = Trim(Prenom + " " + Nom);
  object["title"] = Title;
  object["username"] = Username;
  object["password"] = Password;
  object["active"] = Active;
  object["can_receive_cert_alerts"] = CanReceiveCertAlerts;
  object["can_complete_cert_requests"] = CanCompleteCertRequests;
  return object;
}

// A field whose reader yields nothing keeps the value the account already has.
void TSecretariatAccount::FromJSON(const Json& object) {
  if (auto id = ReadId(object, "id"))
    Id = *id;
  if (auto text = ReadText(object, "nom"))
    Nom = *text;
  if (auto text = ReadText(object, "prenom"))
    Prenom = *text;
  if (auto text = ReadText(object, "title"))
    Title = *text;
  if (auto text = ReadText(object, "username"))
    Username = *text;
  if (auto text = ReadText(object, "password"))
    Password = *text;
  if (auto flag = ReadFlag(object, "active"))
    Active = *flag;
  if (auto flag = ReadFlag(object, "can_receive_cert_alerts"))
    CanReceiveCertAlerts = *flag;
  if (auto flag = ReadFlag(object, "can_complete_cert_requests"))
    CanCompleteCertRequests = *flag;
}

TSecretariatAccountsManager::TSecretariatAccountsManager(std::filesystem::path filePath)
    : TPinAccountStore(std::move(filePath)) {}

// One above the largest id, so gaps stay unused: ids 1, 2 and 5 give 6, and an empty list gives 1.
int TSecretariatAccountsManager::NextIdLocked() const {
  int largest = 0;
  for (const TSecretariatAccount& account : FAccounts)
    largest = std::max(largest, account.Id);
  return largest + 1;
}

namespace {

struct TStaffRow {
  std::string Nom;
  std::string Prenom;
  std::string Title;
};

// The secretariat staff of the staff table; nothing when it cannot be read.
std::vector<TStaffRow> ReadSecretariatRows(data::TQuery* query) {
  std::vector<TStaffRow> rows;
  if (query == nullptr)
    return rows;
  try {
    // The query belongs to the caller and may still be open from earlier use.
    query->Close();
    query->SetSQL(kStaffQuery);
    query->Open();
    for (; !query->Eof(); query->Next()) {
      rows.push_back({Trim(query->Fields(0).AsString()), Trim(query->Fields(1).AsString()),
                      Trim(query->Fields(2).AsString())});
    }
    query->Close();
  } catch (const std::exception&) {
    // The accounts stay as they are; the file is still written.
  }
  return rows;
}

}  // namespace

void TSecretariatAccountsManager::SyncWithDatabase(data::TQuery* query) {
  // Read before any lock: role checks of every request wait on the store's lock.
  const std::vector<TStaffRow> rows = ReadSecretariatRows(query);
  const auto credentials = LockCredentials();
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  // Looks at all stored accounts, including those added through AddCustomAccount, and runs first
  // so that the rows are matched against what remains.
  std::erase_if(FAccounts, [](const TSecretariatAccount& a) { return HasExcludedWord(a.Title); });
  for (const TStaffRow& row : rows) {
    // Both names must match. A second row with the same names finds the account just added for the
    // first, so the two share one account.
    auto existing =
        std::find_if(FAccounts.begin(), FAccounts.end(), [&](const TSecretariatAccount& a) {
          return SameText(a.Nom, row.Nom) && SameText(a.Prenom, row.Prenom);
        });
    if (existing != FAccounts.end()) {
      // Only the title follows the staff table; username, password and the active flag keep what
      // was set in the store.
      if (!row.Title.empty())
        existing->Title = row.Title;
      continue;
    }
    TSecretariatAccount account;
    account.Id = NextIdLocked();
    account.Nom = row.Nom;
    account.Prenom = row.Prenom;
    account.Title = row.Title;
    account.Username = DefaultUsername(account.Id);
    // The account must be in FAccounts before the next row is handled, because the next id and PIN
    // are checked against that list. No token is made here; the first login makes it.
    account.Password = FreePinLocked(account);
    FAccounts.push_back(std::move(account));
  }
  if (FAccounts.empty()) {
    TSecretariatAccount account = DefaultAccount();
    account.Password = FreePinLocked(account);
    FAccounts.push_back(std::move(account));
  }
  SaveLocked();
}

void TSecretariatAccountsManager::GenerateAllAccounts(data::TQuery* query,
                                                      bool forceResetPasswords) {
  // Must run before the locks below are taken, since it takes both itself and neither can be
  // locked twice by one thread. Other operations may run in between, hence the second readability
  // check.
  SyncWithDatabase(query);
  const auto credentials = LockCredentials();
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  if (forceResetPasswords) {
    // All passwords are cleared before any is drawn, so the old PINs of accounts further down do
    // not count as taken.
    for (TSecretariatAccount& account : FAccounts)
      account.Password.clear();
  }
  int i = 0;
  for (TSecretariatAccount& account : FAccounts) {
    ++i;
    // The number is the place in the list, not the id: after a forced reset, an account with id 7
    // in third place becomes "sec03".
    if (forceResetPasswords || account.Username.empty())
      account.Username = DefaultUsername(i);
    if (account.Password.empty())
      account.Password = FreePinLocked(account);
    // This also switches on accounts that an edit had switched off.
    account.Active = true;
  }
  // Runs once usernames and passwords are final, because the token's basis is built from them. An
  // account whose credentials did not change keeps its token.
  RefreshTokensLocked();
  SaveLocked();
}

TAccountChange TSecretariatAccountsManager::AddCustomAccount(
    const std::string& nom, const std::string& prenom, const std::string& title,
    const std::string& username, const std::string& password, TSecretariatAccount& added) {
  const auto credentials = LockCredentials();
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  TSecretariatAccount account;
  account.Id = NextIdLocked();
  account.Nom = Trim(nom);
  account.Prenom = Trim(prenom);
  account.Title = Trim(title).empty() ? kDefaultTitle : Trim(title);
  account.Username = Trim(username).empty() ? DefaultUsername(account.Id) : Trim(username);
  if (Trim(password).empty()) {
    account.Password = FreePinLocked(account);
  } else {
    account.Password = Trim(password);
    // The account is not in the list yet, so returning here leaves the store untouched.
    if (SecretTakenLocked(account))
      return TAccountChange::SecretTaken;
  }
  FAccounts.push_back(account);
  SaveLocked();
  // Filled only after the file was written; it shows the caller the id, username and PIN chosen
  // here.
  added = account;
  return TAccountChange::Done;
}

// Needs no registry lock, as no password is created or changed. The account's token goes with it,
// since look-ups search only FAccounts.
bool TSecretariatAccountsManager::DeleteAccount(long long id) {
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  const auto it = std::find_if(FAccounts.begin(), FAccounts.end(),
                               [id](const TSecretariatAccount& a) { return a.Id == id; });
  if (it == FAccounts.end())
    return false;
  FAccounts.erase(it);
  SaveLocked();
  return true;
}

// Blank text leaves a field as it is, so no text field can be emptied here, while the three flags
// are always replaced. The edit is built on a copy, so a refusal changes nothing.
TAccountChange TSecretariatAccountsManager::UpdateAccount(
    long long id, const std::string& nom, const std::string& prenom, const std::string& title,
    const std::string& username, const std::string& password, bool active, bool canReceive,
    bool canComplete) {
  const auto credentials = LockCredentials();
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  TSecretariatAccount* account = FindLocked(id);
  if (account == nullptr)
    return TAccountChange::NotFound;
  TSecretariatAccount changed = *account;
  auto replace = [](std::string& field, const std::string& value) {
    if (std::string text = Trim(value); !text.empty())
      field = std::move(text);
  };
  replace(changed.Nom, nom);
  replace(changed.Prenom, prenom);
  replace(changed.Title, title);
  replace(changed.Username, username);
  replace(changed.Password, password);
  changed.Active = active;
  changed.CanReceiveCertAlerts = canReceive;
  changed.CanCompleteCertRequests = canComplete;
  // An unchanged password is not checked again, so other fields stay editable whatever the check
  // would say.
  if (changed.Password != account->Password) {
    // SecretTakenLocked skips the account by its address, so the new password has to sit in the
    // list element during the check. Checked from the copy, a change from "Ab12" to "ab12" would
    // collide with the account's own old password, as both fold to "ab12". FLock keeps readers
    // from seeing the swap.
    std::swap(*account, changed);
    const bool taken = SecretTakenLocked(*account);
    std::swap(*account, changed);
    if (taken)
      return TAccountChange::SecretTaken;
  }
  *account = std::move(changed);
  // A new username or password replaces the token and switching off clears it; a change of name or
  // title alone keeps the session.
  RefreshToken(*account);
  SaveLocked();
  return TAccountChange::Done;
}

}  // namespace varenda::auth
