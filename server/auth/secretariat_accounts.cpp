#include "auth/secretariat_accounts.h"

#include <algorithm>
#include <cstdio>

#include "auth/account_common.h"
#include "auth/server_auth.h"
#include "common/text.h"
#include "data/database.h"

namespace varenda::auth {
namespace {

// Default PIN constants of this store; the supervisor store has its own.
constexpr int kPinMultiplier = 613;
constexpr int kPinAddend = 2957;

constexpr const char* kDefaultTitle = "كاتب أمانة";
constexpr const char* kExcludedTitleWords[] = {"وقاية", "أمن", "حراسة", "مهني", "نظافة", "صيانة"};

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

std::string DefaultUsername(int k) {
  char text[16];
  std::snprintf(text, sizeof text, "sec%02d", k);
  return text;
}

TSecretariatAccount DefaultAccount() {
  TSecretariatAccount account;
  account.Id = 1;
  account.Nom = "المدير";
  account.Prenom = "أمانة";
  account.Title = "كاتب رئيسي للأمانة";
  account.Username = "sec01";
  account.Password = "4739";
  return account;
}

}  // namespace

std::string SecretariatDefaultPin(int k) {
  return DefaultPin(k, kPinMultiplier, kPinAddend);
}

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
    : TPinAccountStore(std::move(filePath), SecretariatToken) {}

int TSecretariatAccountsManager::NextIdLocked() const {
  int largest = 0;
  for (const TSecretariatAccount& account : FAccounts)
    largest = std::max(largest, account.Id);
  return largest + 1;
}

void TSecretariatAccountsManager::SyncWithDatabase(data::TQuery* query) {
  std::lock_guard lock(FLock);
  std::erase_if(FAccounts, [](const TSecretariatAccount& a) { return HasExcludedWord(a.Title); });
  if (query != nullptr) {
    try {
      query->Close();
      query->SetSQL(kStaffQuery);
      query->Open();
      while (!query->Eof()) {
        const std::string nom = Trim(query->Fields(0).AsString());
        const std::string prenom = Trim(query->Fields(1).AsString());
        const std::string title = Trim(query->Fields(2).AsString());
        auto existing =
            std::find_if(FAccounts.begin(), FAccounts.end(), [&](const TSecretariatAccount& a) {
              return SameText(a.Nom, nom) && SameText(a.Prenom, prenom);
            });
        if (existing != FAccounts.end()) {
          if (!title.empty())
            existing->Title = title;
        } else {
          TSecretariatAccount account;
          account.Id = NextIdLocked();
          account.Nom = nom;
          account.Prenom = prenom;
          account.Title = title;
          account.Username = DefaultUsername(account.Id);
          account.Password = SecretariatDefaultPin(account.Id);
          FAccounts.push_back(std::move(account));
        }
        query->Next();
      }
      query->Close();
    } catch (const std::exception&) {
      // The accounts stay as they are; the file is still written below.
    }
  }
  if (FAccounts.empty())
    FAccounts.push_back(DefaultAccount());
  SaveLocked();
}

void TSecretariatAccountsManager::GenerateAllAccounts(data::TQuery* query,
                                                      bool forceResetPasswords) {
  SyncWithDatabase(query);
  std::lock_guard lock(FLock);
  int i = 0;
  for (TSecretariatAccount& account : FAccounts) {
    ++i;
    if (forceResetPasswords || account.Username.empty())
      account.Username = DefaultUsername(i);
    if (forceResetPasswords || account.Password.empty())
      account.Password = SecretariatDefaultPin(i);
    account.Active = true;
  }
  SaveLocked();
}

TSecretariatAccount TSecretariatAccountsManager::AddCustomAccount(const std::string& nom,
                                                                  const std::string& prenom,
                                                                  const std::string& title,
                                                                  const std::string& username,
                                                                  const std::string& password) {
  std::lock_guard lock(FLock);
  TSecretariatAccount account;
  account.Id = NextIdLocked();
  account.Nom = Trim(nom);
  account.Prenom = Trim(prenom);
  account.Title = Trim(title).empty() ? kDefaultTitle : Trim(title);
  account.Username = Trim(username).empty() ? DefaultUsername(account.Id) : Trim(username);
  account.Password = Trim(password).empty() ? SecretariatDefaultPin(account.Id) : Trim(password);
  FAccounts.push_back(account);
  SaveLocked();
  return account;
}

bool TSecretariatAccountsManager::DeleteAccount(int id) {
  std::lock_guard lock(FLock);
  const auto it = std::find_if(FAccounts.begin(), FAccounts.end(),
                               [id](const TSecretariatAccount& a) { return a.Id == id; });
  if (it == FAccounts.end())
    return false;
  FAccounts.erase(it);
  SaveLocked();
  return true;
}

bool TSecretariatAccountsManager::UpdateAccount(int id, const std::string& nom,
                                                const std::string& prenom, const std::string& title,
                                                const std::string& username,
                                                const std::string& password, bool active,
                                                bool canReceive, bool canComplete) {
  std::lock_guard lock(FLock);
  for (TSecretariatAccount& account : FAccounts) {
    if (account.Id != id)
      continue;
    auto replace = [](std::string& field, const std::string& value) {
      if (std::string text = Trim(value); !text.empty())
        field = std::move(text);
    };
    replace(account.Nom, nom);
    replace(account.Prenom, prenom);
    replace(account.Title, title);
    replace(account.Username, username);
    replace(account.Password, password);
    account.Active = active;
    account.CanReceiveCertAlerts = canReceive;
    account.CanCompleteCertRequests = canComplete;
    SaveLocked();
    return true;
  }
  return false;
}

}  // namespace varenda::auth
