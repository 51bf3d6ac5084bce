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
constexpr int kPinMultiplier = 737;
constexpr int kPinAddend = 4271;

constexpr const char* kExcludedTitleWords[] = {"اقتصاد", "مصالح", "مخبر",  "تمريض", "صحي",
                                               "وقاية",  "أمن",   "حراسة", "مهني",  "نظافة"};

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

std::string DefaultUsername(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "sup%02d", n);
  return text;
}

}  // namespace

std::string SupervisorDefaultPin(int n) {
  return DefaultPin(n, kPinMultiplier, kPinAddend);
}

Json TSupervisorAccount::ToJSON() const {
  Json object = Json::object();
  object["id"] = Id;
  object["nom"] = Nom;
  object["prenom"] = Prenom;
  object["name"] = Trim(Prenom + " " + Nom);
  object["rank"] = Rank;
  object["username"] = Username;
  object["password"] = Password;
  object["active"] = Active;
  object["can_send_cert_requests"] = CanSendCertRequests;
  object["can_manage_absences"] = CanManageAbsences;
  return object;
}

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
    : TPinAccountStore(std::move(filePath), SupervisorToken) {}

void TSupervisorAccountsManager::SyncWithDatabase(data::TQuery* query) {
  if (query == nullptr)
    return;
  std::lock_guard lock(FLock);
  std::erase_if(FAccounts, [](const TSupervisorAccount& a) { return HasExcludedWord(a.Rank); });
  try {
    query->Close();
    query->SetSQL(kStaffQuery);
    query->Open();
    // Accounts are kept by whether a staff row matched them, not by id: the ids are renumbered
    // by this very pass, so a departed supervisor's old id may belong to someone else now.
    std::vector<bool> matched(FAccounts.size(), false);
    int n = 0;
    while (!query->Eof()) {
      ++n;
      const std::string nom = Trim(query->Fields(0).AsString());
      const std::string prenom = Trim(query->Fields(1).AsString());
      const std::string title = Trim(query->Fields(2).AsString());
      auto existing =
          std::find_if(FAccounts.begin(), FAccounts.end(), [&](const TSupervisorAccount& a) {
            return SameText(a.Nom, nom) && SameText(a.Prenom, prenom);
          });
      if (existing != FAccounts.end()) {
        existing->Id = n;
        existing->Rank = title;
        matched[existing - FAccounts.begin()] = true;
      } else {
        TSupervisorAccount account;
        account.Id = n;
        account.Nom = nom;
        account.Prenom = prenom;
        account.Rank = title;
        account.Username = DefaultUsername(n);
        account.Password = SupervisorDefaultPin(n);
        FAccounts.push_back(std::move(account));
        matched.push_back(true);
      }
      query->Next();
    }
    query->Close();
    std::vector<TSupervisorAccount> kept;
    for (size_t i = 0; i < FAccounts.size(); ++i) {
      if (matched[i])
        kept.push_back(std::move(FAccounts[i]));
    }
    FAccounts = std::move(kept);
    SaveLocked();
  } catch (const std::exception&) {
    // The staff table could not be read: the file stays as it was.
  }
}

void TSupervisorAccountsManager::GenerateAllAccounts(data::TQuery* query,
                                                     bool forceResetPasswords) {
  SyncWithDatabase(query);
  std::lock_guard lock(FLock);
  int i = 0;
  for (TSupervisorAccount& account : FAccounts) {
    ++i;
    if (forceResetPasswords || account.Username.empty())
      account.Username = DefaultUsername(i);
    if (forceResetPasswords || account.Password.empty())
      account.Password = SupervisorDefaultPin(i);
    account.Active = true;
  }
  SaveLocked();
}

bool TSupervisorAccountsManager::UpdateAccount(int id, const std::string& username,
                                               const std::string& password, bool active,
                                               bool canSendCert, bool canManageAbs) {
  std::lock_guard lock(FLock);
  for (TSupervisorAccount& account : FAccounts) {
    if (account.Id != id)
      continue;
    if (const std::string name = Trim(username); !name.empty())
      account.Username = name;
    if (const std::string pin = Trim(password); !pin.empty())
      account.Password = pin;
    account.Active = active;
    account.CanSendCertRequests = canSendCert;
    account.CanManageAbsences = canManageAbs;
    SaveLocked();
    return true;
  }
  return false;
}

}  // namespace varenda::auth
