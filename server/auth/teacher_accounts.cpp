/*
 * Gives each teacher of the school database a login, with a username built from the subject and a
 * password made of that username and a PIN, and works out which classes the teacher has.
 * ReadTeacherTable collects teacher rows, their classes and the module assignments into a
 * TTeacherTable without holding a lock; ApplyLocked then merges it into the accounts under the
 * locks. CustomClasses marks class lists set by hand, which a synchronisation leaves alone. A
 * login accepts the full password or the PIN alone, so both count as secrets when a new password
 * is tested. Class names that differ in spelling are compared in the form NormalizeClassName
 * gives.
 */
#include "auth/teacher_accounts.h"

#include <set>
#include <stdexcept>

#include "auth/account_common.h"
#include "auth/server_auth.h"
#include "common/text.h"
#include "data/database.h"
#include "school/db/school_catalog.h"
#include "school/db/school_database.h"

namespace varenda::auth {
namespace {

using TClassSet = std::set<std::string, TTextLessIgnoringCase>;

// One matching fragment is enough to give the subject this prefix.
struct TPrefixRow {
  std::vector<const char*> Fragments;
  const char* Prefix;
};

// The order of rows matters, since SubjectPrefix takes the first that matches: "العلوم الفيزيائية
// والتكنولوجيا" holds fragments of both phy and tec and gets phy. The table is built once, on
// first use.
const std::vector<TPrefixRow>& PrefixTable() {
  static const std::vector<TPrefixRow> table = {
      {{"رياضيات"}, "mat"},
      {{"عربي", "أدب"}, "ara"},
      {{"فرنس"}, "fr"},
      {{"إنجليز", "انجليز"}, "ang"},
      {{"علوم الطبيعة", "علوم طبيعية"}, "sci"},
      {{"فيزيا"}, "phy"},
      {{"تاريخ", "جغرافي", "اجتماع"}, "his"},
      {{"إسلام", "اسلام"}, "isl"},
      {{"مدني"}, "civ"},
      {{"بدني", "رياضة"}, "spo"},
      {{"تشكيل", "رسم", "فني"}, "art"},
      {{"موسيق"}, "mus"},
      {{"إعلام", "اعلام", "آلي"}, "inf"},
      {{"تكنول"}, "tec"},
      {{"أمازيغ", "امازيغ"}, "tam"},
      {{"فلسف"}, "phi"},
      {{"ألمان", "المان"}, "ger"},
      {{"إسبان", "اسبان"}, "esp"},
      {{"إيطال", "ايطال"}, "ita"},
      {{"اقتصاد"}, "eco"},
  };
  return table;
}

// The part after the first "-", or nullopt when there is none.
std::optional<std::string> PinPart(const std::string& password) {
  // Splits "mat3-40718" into the username before the dash and the PIN "40718", which is returned.
  const size_t dash = password.find('-');
  if (dash == std::string::npos)
    return std::nullopt;
  return password.substr(dash + 1);
}

// A stored "mat3-40718" matches the whole text or just "40718". The flag trims the stored side of
// the whole comparison only; the given text has to arrive trimmed, as both callers see to.
bool PasswordMatches(const std::string& stored, const std::string& given,
                     bool compareWholeTrimmed) {
  const std::string whole = compareWholeTrimmed ? Trim(stored) : stored;
  if (SameText(whole, given))
    return true;
  const auto pin = PinPart(stored);
  return pin && SameText(*pin, given);
}

std::string FieldText(data::TQuery& query, const char* name) {
  // A column the table does not have reads as empty text instead of failing.
  data::TField* field = query.FindField(name);
  return field ? Trim(field->AsString()) : std::string();
}

size_t CodePointCount(const std::string& text) {
  return ToU32(text).size();
}

// Accepts names such as S1A or s23: an s, a digit from 1 to 5 and at least one more character.
// "s1" is too short and "s6a" is out of range. The length test comes first, so both indexes exist
// when they are read.
bool IsClassColumn(const std::string& name) {
  const std::string lower = ToLowerAscii(name);
  return CodePointCount(lower) >= 3 && lower[0] == 's' && lower[1] >= '1' && lower[1] <= '5';
}


// Codes and names go into one set, so that a class can be recognised by either.
TClassSet KnownClasses(data::TQuery& query) {
  TClassSet known;
  query.SetSQL("SELECT DISTINCT codclasse, classe FROM tblclasse WHERE codclasse IS NOT NULL");
  try {
    query.Open();
    while (!query.Eof()) {
      for (int i = 0; i < query.FieldCount() && i < 2; ++i) {
        std::string value = Trim(query.Fields(i).AsString());
        if (!value.empty())
          known.insert(std::move(value));
      }
      query.Next();
    }
  } catch (const std::exception&) {
    // The set stays as far as it was filled.
  }
  // Reached after a failure too, because ReadTeacherTable goes on to use the same query for other
  // statements.
  query.Close();
  return known;
}

// The row's class value as a known class, or itself when it looks like a class name.
std::optional<std::string> ResolveClass(const std::string& value, const TClassSet& known) {
  if (!known.empty()) {
    if (known.count(value) > 0)
      return value;
    // Looks for another spelling of a known class and returns the known one: "1 متوسط 2" reduces
    // to "1م2" and finds a class stored as "1م2".
    const std::string normalized = NormalizeClassName(value);
    if (!normalized.empty()) {
      for (const std::string& candidate : known) {
        if (NormalizeClassName(candidate) == normalized)
          return candidate;
      }
    }
  }
  // Counted in code points, since an Arabic letter takes two bytes in UTF-8 and a byte count would
  // refuse short names. A single character or a text of more than 12 is dropped as no class name.
  const size_t length = CodePointCount(value);
  if (length >= 2 && length <= 12)
    return value;
  return std::nullopt;
}

// Collects the classes from the class columns of the current row. Being a set, it enters a class
// that fills several columns once, whatever its letter case.
TClassSet RowClasses(data::TQuery& query, const TClassSet& known) {
  TClassSet classes;
  for (int i = 0; i < query.FieldCount(); ++i) {
    data::TField& field = query.Fields(i);
    if (!IsClassColumn(field.Name()))
      continue;
    const std::string value = Trim(field.AsString());
    if (value.empty())
      continue;
    if (auto resolved = ResolveClass(value, known))
      classes.insert(std::move(*resolved));
  }
  return classes;
}

bool OpenTeacherTable(data::TQuery& query, const school::TSchoolCatalog& catalog) {
  if (!catalog.HasTeacherTable())
    return false;
  // All columns are selected because RowClasses picks the class columns by their names. The sort
  // order also decides the numbering of new usernames, which ApplyLocked gives out row by row.
  query.SetSQL("SELECT * FROM " + catalog.TeacherTable() + " ORDER BY [المادة], [اللقب], [الاسم]");
  return query.TryOpen();
}

}  // namespace

std::string SubjectPrefix(const std::string& subject) {
  const std::string text = Trim(subject);
  for (const TPrefixRow& row : PrefixTable()) {
    for (const char* fragment : row.Fragments) {
      if (Contains(text, fragment))
        return row.Prefix;
    }
  }
  // No fragment fits, as with an empty subject: such accounts are named prof1, prof2 and so on.
  return "prof";
}

// Reduces the spellings of a class name to one form for comparison, not for display. "السنة ٢
// متوسط ٣" loses its blanks, gets ASCII digits, drops the word for year and shortens the level,
// which leaves "2م3". A text made up of dropped words alone, such as "قسم", becomes empty, so
// callers must not treat two empty results as the same class.
std::string NormalizeClassName(const std::string& text) {
  std::string s = Trim(text);
  if (s.empty())
    return s;
  for (const char* blank : {" ", "\t", "\n", "\r"})
    s = ReplaceAll(s, blank, "");
  static const char* const kIndicDigits[] = {"٠", "١", "٢", "٣", "٤", "٥", "٦", "٧", "٨", "٩"};
  for (int d = 0; d < 10; ++d)
    s = ReplaceAll(s, kIndicDigits[d], std::string(1, static_cast<char>('0' + d)));
  // The forms with the article come before the bare ones; otherwise removing "سنة" from "السنة"
  // would leave "ال" behind.
  for (const char* word : {"السنة", "السنه", "سنة", "سنه", "قسم", "فوج"})
    s = ReplaceAll(s, word, "");
  // Longer forms stand before the shorter ones they contain: with "متوسط" replaced first, "متوسطة"
  // would become "مة" and not "م".
  static const std::pair<const char*, const char*> kLevels[] = {
      {"متوسطة", "م"}, {"متوسطه", "م"},    {"متوسط", "م"},     {"ثانوية", "ث"},   {"ثانويه", "ث"},
      {"ثانوي", "ث"},  {"ابتدائية", "اب"}, {"ابتدائيه", "اب"}, {"ابتدائي", "اب"},
  };
  for (const auto& [from, to] : kLevels)
    s = ReplaceAll(s, from, to);
  for (const char* alef : {"أ", "إ", "آ"})
    s = ReplaceAll(s, alef, "ا");
  return ToLowerAscii(Trim(s));
}

// ---- TTeacherAccount ----

bool TTeacherAccount::HasClass(const std::string& classCode) const {
  const std::string code = Trim(classCode);
  if (code.empty())
    return false;
  // The direct comparison also finds names that reduce to nothing, which the second pass has to
  // refuse.
  for (const std::string& assigned : AssignedClasses) {
    if (SameText(Trim(assigned), code))
      return true;
  }
  const std::string normalized = NormalizeClassName(code);
  if (normalized.empty())
    return false;
  for (const std::string& assigned : AssignedClasses) {
    if (NormalizeClassName(assigned) == normalized)
      return true;
  }
  return false;
}

// Must not be given AssignedClasses itself, which is emptied before the argument is read.
void TTeacherAccount::SetClasses(const std::vector<std::string>& classes) {
  AssignedClasses.clear();
  for (const std::string& item : classes) {
    std::string value = Trim(item);
    // HasClass looks at the list built so far, so a second spelling of the same class is skipped:
    // of "1م2" and "1 متوسط 2" the one that comes first is kept.
    if (!value.empty() && !HasClass(value))
      AssignedClasses.push_back(std::move(value));
  }
}

Json TTeacherAccount::ToJSON() const {
  Json object = Json::object();
  object["id_prof"] = IdProf;
  object["nom"] = Nom;
  object["prenom"] = Prenom;
  // The same names under a second pair of keys; FromJSON falls back to these when nom or prenom
  // gives no text.
  object["first_name"] = Prenom;
  object["last_name"] = Nom;
  object["name"] = Trim(Prenom + " " + Nom);
  object["subject"] = Subject;
  object["username"] = Username;
  object["password"] = Password;
  object["active"] = Active;
  object["custom_classes"] = CustomClasses;
  object["assigned_classes"] = AssignedClasses;
  return object;
}

void TTeacherAccount::FromJSON(const Json& object) {
  if (auto id = ReadId(object, "id_prof"))
    IdProf = *id;
  if (auto nom = ReadText(object, "nom")) {
    Nom = *nom;
  } else if (auto last = ReadText(object, "last_name")) {
    Nom = *last;
  }
  if (auto prenom = ReadText(object, "prenom")) {
    Prenom = *prenom;
  } else if (auto first = ReadText(object, "first_name")) {
    Prenom = *first;
  }
  if (auto subject = ReadText(object, "subject"))
    Subject = *subject;
  // Has to be read before the password, which may need the username to complete a bare PIN.
  if (auto username = ReadText(object, "username"))
    Username = *username;
  if (auto password = ReadText(object, "password")) {
    Password = *password;
    // A bare PIN is stored in its full form.
    if (!Username.empty() && Password.find('-') == std::string::npos && !Trim(Password).empty()) {
      // With the username mat3, "40718" becomes "mat3-40718". A password that already has a dash
      // is kept as it is, so reading a saved account does not add the username twice.
      Password = Username + "-" + Password;
    }
  }
  if (auto active = ReadFlag(object, "active"))
    Active = *active;
  if (auto custom = ReadFlag(object, "custom_classes"))
    CustomClasses = *custom;
  const auto classes = object.find("assigned_classes");
  if (classes != object.end() && classes->is_array()) {
    // A given array replaces the whole list, even when it is empty; without the key the present
    // list stays.
    AssignedClasses.clear();
    for (const Json& value : *classes)
      AssignedClasses.push_back(JsonTextForm(value));
  }
}

// ---- TTeacherFormat ----

const Json* TTeacherFormat::AccountArray(const Json& root) {
  // The result points into root and is valid only as long as root lives unchanged.
  if (!root.is_object())
    return nullptr;
  const auto accounts = root.find("accounts");
  return accounts == root.end() ? nullptr : &*accounts;
}

Json TTeacherFormat::FileContent(Json accounts) {
  Json root = Json::object();
  root["accounts"] = std::move(accounts);
  return root;
}

std::string TTeacherFormat::CredentialsOf(const TTeacherAccount& account) {
  // The line breaks keep the parts apart: id 1 with username "2a" and id 12 with username "a"
  // would otherwise both begin with "12a".
  return std::to_string(account.IdProf) + '\n' + account.Username + '\n' + account.Password;
}

bool TTeacherFormat::TokenMatches(const std::string& held, const std::string& presented) {
  // Only the presented token is trimmed and put in lower case, so a held token has to be in lower
  // case to match.
  return TokensEqual(held, ToLowerAscii(Trim(presented)));
}

// Lists what PasswordMatches would accept for the account: "mat3-40718" gives one key for the
// whole and one for "40718", a password without a dash gives a single key.
std::vector<std::string> TTeacherFormat::SecretKeys(const TTeacherAccount& account) {
  std::vector<std::string> keys = {SecretKey(account.Password)};
  if (const auto pin = PinPart(account.Password))
    keys.push_back(SecretKey(*pin));
  return keys;
}

// ---- TTeacherAccountsManager ----

// What a synchronisation reads from the school database, before it takes the store's lock.
struct TTeacherAccountsManager::TTeacherTable {
  struct TRow {
    int Id = 0;
    std::string Nom;
    std::string Prenom;
    std::string Subject;
    TClassSet Classes;
  };
  bool Found = false;  // false: no teacher table answered, nothing changes
  std::vector<TRow> Rows;
  std::vector<std::pair<std::string, std::string>> Modules;  // class code, teacher text
};

// schoolDb may be null; ReadTeacherTable then works out the catalog from the query itself. The
// pointer is kept, so the object must outlive this manager.
TTeacherAccountsManager::TTeacherAccountsManager(std::filesystem::path filePath,
                                                 school::TSchoolDatabase* schoolDb)
    : TAccountStore(std::move(filePath)), FSchoolDb(schoolDb) {}

bool TTeacherAccountsManager::AuthenticateByPin(const std::string& pin, TTeacherAccount& result) {
  const std::string given = Trim(pin);
  if (given.empty())
    return false;
  std::lock_guard lock(FLock);
  RetryUnreadableLocked();
  for (TTeacherAccount& account : FAccounts) {
    if (!account.Active || !PasswordMatches(account.Password, given, true))
      continue;
    // Done before the copy, so that the result carries the token the account now holds.
    RefreshToken(account);
    result = account;
    return true;
  }
  return false;
}

bool TTeacherAccountsManager::Authenticate(const std::string& username, const std::string& password,
                                           TTeacherAccount& result) {
  const std::string name = Trim(username);
  if ((name.empty() || SameText(name, "teacher")) &&
      AuthenticateByPin(password, result)) {
    return true;
  }
  const std::string given = Trim(password);
  {
    // The lock is confined to this block because AuthenticateByPin below takes FLock itself.
    std::lock_guard lock(FLock);
    for (TTeacherAccount& account : FAccounts) {
      if (!account.Active || !SameText(account.Username, name))
        continue;
      if (!PasswordMatches(account.Password, given, false))
        continue;
      RefreshToken(account);
      result = account;
      return true;
    }
  }
  return AuthenticateByPin(password, result);
}

// Takes the lowest free number, so gaps are filled: with mat1 and mat3 in use the next is mat2.
// The account with excludedId does not count, which lets it keep or regain its own name.
std::string TTeacherAccountsManager::GenerateUsernameLocked(const std::string& subject,
                                                            int excludedId) const {
  const std::string prefix = SubjectPrefix(subject);
  for (int n = 1;; ++n) {
    const std::string candidate = prefix + std::to_string(n);
    bool taken = false;
    for (const TTeacherAccount& account : FAccounts) {
      taken = taken || (account.IdProf != excludedId && SameText(account.Username, candidate));
    }
    if (!taken)
      return candidate;
  }
}

// A password of the username and a five-digit PIN that neither this store nor any other login
// accepts yet. FLock and the registry's lock held.
std::string TTeacherAccountsManager::GeneratePasswordLocked(TTeacherAccount& account) const {
  const std::string name = Trim(account.Username);
  // SecretTakenLocked judges an account as it stands, so each candidate is written into it for the
  // test. The old password is put back before returning, and the caller stores the new one.
  const std::string saved = account.Password;
  while (true) {
    const std::string pin = std::to_string(RandomInt(10000, 99999));
    // The username must already be set, since it becomes part of the password; without one the
    // password is the bare PIN.
    account.Password = name.empty() ? pin : name + "-" + pin;
    if (!SecretTakenLocked(account)) {
      std::string password = std::move(account.Password);
      account.Password = saved;
      return password;
    }
  }
}

TTeacherAccountsManager::TTeacherTable TTeacherAccountsManager::ReadTeacherTable(
    data::TQuery& query) const {
  TTeacherTable table;
  // One query object serves all the reads here, so the known classes and the catalog are finished
  // before the teacher table is opened on it.
  const TClassSet known = KnownClasses(query);
  const auto catalog = FSchoolDb ? FSchoolDb->Catalog(query)
                                 : std::make_shared<const school::TSchoolCatalog>(
                                       school::TSchoolCatalog::Resolve(query));
  // Found stays false, which makes SyncWithDatabase leave the accounts alone instead of taking the
  // table for an empty one.
  if (!OpenTeacherTable(query, *catalog))
    return table;
  table.Found = true;
  while (!query.Eof()) {
    TTeacherTable::TRow row;
    row.Id = static_cast<int>(query.FieldByName(catalog->TeacherIdColumnName()).AsInteger());
    row.Nom = FieldText(query, "اللقب");
    row.Prenom = FieldText(query, "الاسم");
    row.Subject = FieldText(query, "المادة");
    row.Classes = RowClasses(query, known);
    table.Rows.push_back(std::move(row));
    query.Next();
  }
  query.Close();

  query.SetSQL(
      "SELECT DISTINCT [codeclasse], [profmodule] FROM tblmodule WHERE [profmodule] IS NOT NULL");
  try {
    query.Open();
    for (; !query.Eof(); query.Next()) {
      std::string code = Trim(query.Fields(0).AsString());
      std::string teacher = Trim(query.Fields(1).AsString());
      // An empty code must not get through: HasClass answers false for it, so ApplyLocked would
      // add it as a class.
      if (!code.empty() && !teacher.empty())
        table.Modules.emplace_back(std::move(code), std::move(teacher));
    }
  } catch (const std::exception&) {
    // Class assignments from the modules are a bonus; the teacher table already gave the rest.
  }
  query.Close();
  return table;
}

// Merges by teacher id. A known teacher gets the new names and subject but keeps username and
// password, a new one is given both, and an account whose id is in no row stays in the list.
// Module classes come last, because the rows replace the automatic class lists they are added to.
void TTeacherAccountsManager::ApplyLocked(const TTeacherTable& table) {
  for (const TTeacherTable::TRow& row : table.Rows) {
    if (TTeacherAccount* existing = FindLocked(row.Id)) {
      existing->Nom = row.Nom;
      existing->Prenom = row.Prenom;
      existing->Subject = row.Subject;
      if (!existing->CustomClasses)
        existing->AssignedClasses.assign(row.Classes.begin(), row.Classes.end());
      continue;
    }
    TTeacherAccount account;
    account.IdProf = row.Id;
    account.Nom = row.Nom;
    account.Prenom = row.Prenom;
    account.Subject = row.Subject;
    // The username comes before the password, which contains it. The account joins the list before
    // the next row is handled, so later names and PINs are tested against it.
    account.Username = GenerateUsernameLocked(row.Subject, row.Id);
    account.Password = GeneratePasswordLocked(account);
    account.AssignedClasses.assign(row.Classes.begin(), row.Classes.end());
    FAccounts.push_back(std::move(account));
  }
  for (const auto& [code, teacher] : table.Modules) {
    for (TTeacherAccount& account : FAccounts) {
      // The module text is searched for the family name. An account without one is skipped,
      // because an empty name would be found in any text.
      if (account.CustomClasses || account.Nom.empty() || !Contains(teacher, account.Nom))
        continue;
      // Skips a class the teacher already has from the table, also when it is spelled differently
      // there.
      if (!account.HasClass(code))
        account.AssignedClasses.push_back(code);
    }
  }
}

void TTeacherAccountsManager::SyncWithDatabase(data::TQuery* query) {
  if (query == nullptr)
    return;
  // Read before the locks below, so that a slow or failing database neither holds up logins nor
  // leaves a half-made change.
  const TTeacherTable table = ReadTeacherTable(*query);
  if (!table.Found)
    return;
  const auto credentials = LockCredentials();
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  ApplyLocked(table);
  SaveLocked();
}

void TTeacherAccountsManager::GenerateAllAccounts(data::TQuery* query, bool forceResetPasswords) {
  // Takes the credentials lock and FLock itself, so it has to finish before they are taken here.
  SyncWithDatabase(query);
  const auto credentials = LockCredentials();
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  // All passwords are emptied before the first is drawn, so that new PINs are tested against those
  // just given out and not against old ones about to go. Usernames are kept, even on a forced
  // reset.
  if (forceResetPasswords) {
    for (TTeacherAccount& account : FAccounts)
      account.Password.clear();
  }
  for (TTeacherAccount& account : FAccounts) {
    // An empty username is filled first, as GeneratePasswordLocked builds the password from it.
    if (account.Username.empty())
      account.Username = GenerateUsernameLocked(account.Subject, account.IdProf);
    if (account.Password.empty())
      account.Password = GeneratePasswordLocked(account);
  }
  RefreshTokensLocked();
  SaveLocked();
}

void TTeacherAccountsManager::UpdateAccountClasses(long long idProf,
                                                   const std::vector<std::string>& classes) {
  // FLock is enough here: no username or password changes, so the credentials lock is not needed.
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  TTeacherAccount* account = FindLocked(idProf);
  if (account == nullptr)
    return;
  account->SetClasses(classes);
  // From now on ApplyLocked leaves the list alone, even an empty one, until
  // ResetAccountClassesToAuto clears the flag.
  account->CustomClasses = true;
  SaveLocked();
}

void TTeacherAccountsManager::ResetAccountClassesToAuto(long long idProf, data::TQuery* query) {
  {
    // The block releases FLock before SyncWithDatabase, which takes it again.
    std::lock_guard lock(FLock);
    EnsureReadableLocked();
    TTeacherAccount* account = FindLocked(idProf);
    if (account == nullptr)
      return;
    // Saved before the synchronisation: if that has no query or finds no teacher table, the
    // present classes stay and a later run rebuilds them.
    account->CustomClasses = false;
    SaveLocked();
  }
  SyncWithDatabase(query);
}

// Runs the caller's change on a copy, so an exception in it or a refused password leaves the
// stored account as it was. The change runs with both locks held; it should be short and stay off
// this manager's own methods. result is filled only when Done is returned.
TAccountChange TTeacherAccountsManager::ChangeAccount(
    long long idProf, const std::function<void(TTeacherAccount&)>& change, TTeacherAccount& result) {
  const auto credentials = LockCredentials();
  std::lock_guard lock(FLock);
  EnsureReadableLocked();
  TTeacherAccount* account = FindLocked(idProf);
  if (account == nullptr)
    return TAccountChange::NotFound;
  TTeacherAccount changed = *account;
  change(changed);
  // An unchanged password needs no check. A new one is tested with the account holding it at its
  // own place in the list; the second swap then restores the old values, and the change is stored
  // only if the secret is free.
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
  // Copied last, so that the caller gets the account with its token refreshed.
  result = *account;
  return TAccountChange::Done;
}

}  // namespace varenda::auth
