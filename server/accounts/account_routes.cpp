/*
 * Handles login, logout and the administration of the teacher, supervisor and secretariat accounts
 * over HTTP. AddRoutes ties each handler to one set of shared services, so the handlers keep no
 * state of their own and whatever lasts lives in the account stores, the configuration and the
 * login throttle. A login passes the throttle, the body parse, the office passwords and then the
 * account stores, and is answered with one flat JSON object. The save handlers parse, check the
 * id, change the store and answer, leaving at the first step that fails; where an edit is audited,
 * the record follows the store's acceptance.
 */
#include "accounts/account_routes.h"

#include "audit/audit_change.h"
#include "auth/account_stores.h"
#include "auth/login_throttle.h"
#include "auth/server_auth.h"
#include "common/text.h"
#include "config/server_config.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/db/school_database.h"

namespace varenda::accounts {
namespace {

using namespace varenda::auth;
using http::SendError;
using http::SendJSON;
using http::TRequestContext;

// Gives nullopt for text that is not JSON and equally for valid JSON of another kind, such as [1]
// or "x". Callers can therefore look up members in the result without testing its type again.
std::optional<Json> ParseBodyObject(const TRequestContext& context) {
  std::optional<Json> body = ParseJson(context.Request.Body);
  if (!body || !body->is_object())
    return std::nullopt;
  return body;
}

// Numbers as JSON numbers or numeric texts; anything else, or a number past 64 bits, counts as
// 0. Ids beyond any account's find no account.
long long BodyId(const Json& body, const char* key) { return http::GetJsonInt(&body, key, 0); }

// A change the store refused because the password is another login's.
void SendSecretTaken(TRequestContext& context) { SendError(context.Response, kSecretTaken, 409); }

// A missing or null member gives the fallback, which the callers use either as a default or as the
// value already stored.
bool BodyFlag(const Json& body, const char* key, bool fallback) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null())
    return fallback;
  if (it->is_boolean())
    return it->get<bool>();
  // Anything that is neither boolean nor null is compared as text, so "True" counts as true, while
  // "yes" or 1 counts as false and not as the fallback.
  return SameText(JsonTextForm(*it), "true");
}

// Blanks around a value are dropped, so a value made only of blanks counts as empty. The save
// handlers read names, logins and passwords this way; HandleLogin uses it for the username but
// takes the password exactly as sent.
std::string BodyTrimmed(const Json& body, const char* key) {
  return Trim(http::GetJsonString(&body, key));
}

// Stricter than BodyFlag: only the JSON boolean true forces a reset, and the text "true", 1 or
// null does not. A missing or malformed body is no error here; it simply means no forced reset.
bool ForceResetFlag(const TRequestContext& context) {
  const std::optional<Json> body = ParseJson(context.Request.Body);
  if (!body || !body->is_object())
    return false;
  const auto it = body->find("force_reset_passwords");
  return it != body->end() && it->is_boolean() && it->get<bool>();
}

// ---- login ----

struct TLoginResult {
  // One of "admin", "user", "teacher", "supervisor" or "secretariat"; it is sent to the client
  // unchanged.
  std::string Role;
  // Comes from TServerAuth for the two office roles and from the matched account for the others.
  std::string Token;
  // At most one of the three accounts is set, matching Role. All stay empty for "admin" and
  // "user", and AppendAccountMembers then adds nothing.
  std::optional<TTeacherAccount> Teacher;
  std::optional<TSupervisorAccount> Supervisor;
  std::optional<TSecretariatAccount> Secretariat;
};

// Tries the two office passwords and fills result on a match; on false, result is untouched and
// can be handed on to LoginAccount.
bool LoginOfficeRole(const TAccountServices& services, const std::string& username,
                     const std::string& password, TLoginResult& result) {
  // One copy of the settings serves both comparisons, so a change of configuration in between
  // cannot mix old and new passwords.
  const config::TServerSettings settings = services.Config.Settings();
  // An office password left empty in the configuration opens nothing: an empty login must never
  // be the director.
  if (password.empty())
    return false;
  // The username may be left out, and then the password alone picks the role. The director is
  // tried first: if both passwords were the same, an empty username would give "admin", while the
  // username "user" skips this branch and gives "user".
  if ((username.empty() || SameText(username, "admin")) && password == settings.AdminPassword) {
    result.Role = "admin";
    result.Token = services.Auth.AdminToken();
    return true;
  }
  if ((username.empty() || SameText(username, "user")) && password == settings.UserPassword) {
    result.Role = "user";
    result.Token = services.Auth.UserToken();
    return true;
  }
  return false;
}

// Asks the stores in a fixed order, teachers, supervisors, secretariat, and the first match
// decides the role. On false, result is left as it was.
bool LoginAccount(const TAccountServices& services, const std::string& username,
                  const std::string& password, TLoginResult& result) {
  {
    TTeacherAccountsManager& teachers = services.Teachers;
    TTeacherAccount account;
    // The PIN check runs first and looks at the password field alone, which is how someone can log
    // in without a username. The name and password check runs only when no PIN matched and a
    // username was given; whichever call succeeds has filled account.
    if (teachers.AuthenticateByPin(password, account) ||
        (!username.empty() && teachers.Authenticate(username, password, account))) {
      // The values follow the field order of TLoginResult. Role and Token are both strings, so
      // swapping those fields in the struct would still compile here and send each in the other's
      // place.
      result = {"teacher", account.Token, account, std::nullopt, std::nullopt};
      return true;
    }
  }
  {
    TSupervisorAccountsManager& supervisors = services.Supervisors;
    TSupervisorAccount account;
    if (supervisors.AuthenticateByPin(password, account) ||
        (!username.empty() && supervisors.Authenticate(username, password, account))) {
      result = {"supervisor", account.Token, std::nullopt, account, std::nullopt};
      return true;
    }
  }
  TSecretariatAccountsManager& secretariat = services.Secretariat;
  TSecretariatAccount account;
  if (secretariat.AuthenticateByPin(password, account) ||
      (!username.empty() && secretariat.Authenticate(username, password, account))) {
    result = {"secretariat", account.Token, std::nullopt, std::nullopt, account};
    return true;
  }
  return false;
}

// Writes the account's members into the top level of the login answer, beside the settings
// HandleLogin has already put there, so a new key must not repeat one of those. Teachers carry
// their id as "id_prof", the other two roles as "id".
void AppendAccountMembers(Json& answer, const TLoginResult& result) {
  if (const auto& t = result.Teacher) {
    // Trim removes the blank left over when one half is empty: an empty Prenom with Nom "Ali"
    // gives "Ali" and not " Ali".
    const std::string name = Trim(t->Prenom + " " + t->Nom);
    answer["id_prof"] = t->IdProf;
    answer["username"] = t->Username;
    answer["nom"] = t->Nom;
    answer["prenom"] = t->Prenom;
    answer["name"] = name;
    answer["subject"] = t->Subject;
    answer["assigned_classes"] = t->AssignedClasses;
    // Repeats the members above under one key, except assigned_classes, which exists only at the
    // top level.
    answer["teacher"] = {{"id_prof", t->IdProf}, {"username", t->Username},
                         {"nom", t->Nom},        {"prenom", t->Prenom},
                         {"name", name},         {"subject", t->Subject}};
  } else if (const auto& s = result.Supervisor) {
    answer["id"] = s->Id;
    answer["username"] = s->Username;
    answer["nom"] = s->Nom;
    answer["prenom"] = s->Prenom;
    answer["name"] = Trim(s->Prenom + " " + s->Nom);
    answer["rank"] = s->Rank;
    answer["can_send_cert_requests"] = s->CanSendCertRequests;
    answer["can_manage_absences"] = s->CanManageAbsences;
  } else if (const auto& c = result.Secretariat) {
    answer["id"] = c->Id;
    answer["username"] = c->Username;
    answer["nom"] = c->Nom;
    answer["prenom"] = c->Prenom;
    answer["name"] = Trim(c->Prenom + " " + c->Nom);
    answer["title"] = c->Title;
    answer["can_receive_cert_alerts"] = c->CanReceiveCertAlerts;
    answer["can_complete_cert_requests"] = c->CanCompleteCertRequests;
  }
}

// The client a request counts against in the login throttle.
std::string ThrottleClient(const TAccountServices& services, const http::TRequest& request) {
  // CF-Connecting-IP is the header in which Cloudflare passes on the visitor's address. Behind its
  // proxy the remote address is not the visitor's own, so ClientKey is given both.
  return services.LoginThrottle.ClientKey(request.RemoteAddress, request.Header("CF-Connecting-IP"));
}

// The throttle is asked before the body is parsed, so a blocked client causes no password
// comparison at all. Only refused credentials are counted as failures; a malformed body gets 400
// without being counted.
void HandleLogin(const TAccountServices& services, TRequestContext& context) {
  const std::string client = ThrottleClient(services, context.Request);
  if (!services.LoginThrottle.Allowed(client)) {
    SendError(context.Response, kTooManyLoginAttempts, 429);
    return;
  }
  const std::optional<Json> body = ParseBodyObject(context);
  if (!body) {
    SendError(context.Response, "Invalid JSON", 400);
    return;
  }
  const std::string password = http::GetJsonString(&*body, "password");
  const std::string username = BodyTrimmed(*body, "username");
  // With config.json unreadable the office passwords in memory are the defaults, which must
  // open nothing.
  const bool officeOpen = services.Config.OfficeLoginsOpen();
  TLoginResult result;
  // With officeOpen false the && skips LoginOfficeRole, but LoginAccount still runs, so teachers,
  // supervisors and secretariat staff can log in while the configuration is unreadable. The branch
  // is entered only when both ways in have declined.
  if (!(officeOpen && LoginOfficeRole(services, username, password, result)) &&
      !LoginAccount(services, username, password, result)) {
    // Counted before the answer is chosen, so the 503 counts against the client just as the 401
    // does.
    services.LoginThrottle.RecordFailure(client);
    if (!officeOpen)
      SendError(context.Response, config::kConfigUnreadable, 503);
    else
      SendError(context.Response, "اسم المستخدم أو كلمة المرور غير صحيحة", 401);
    return;
  }
  const config::TServerSettings settings = services.Config.Settings();
  Json answer = Json::object();
  answer["success"] = true;
  answer["token"] = result.Token;
  answer["role"] = result.Role;
  // The director is asked to replace the passwords every installation starts with.
  if (result.Role == "admin")
    answer["default_passwords"] = services.Config.DefaultPasswordsInForce();
  answer["db_dir"] = settings.DbDir;
  // A login succeeds even when the school database does not open; the client learns of it from
  // this member.
  answer["db_valid"] = services.SchoolDb.Opens();
  answer["print_date"] = settings.PrintDate;
  answer["show_supervisor"] = settings.ShowSupervisor;
  answer["show_advisor"] = settings.ShowAdvisor;
  answer["show_studies"] = settings.ShowStudies;
  answer["show_director"] = settings.ShowDirector;
  answer["use_print_date"] = settings.UsePrintDate;
  answer["calendar_fetch_mode"] = settings.CalendarFetchMode;
  AppendAccountMembers(answer, result);
  SendJSON(context.Response, answer);
}

// ---- teacher accounts ----

Json AllClasses(data::TQuery& query) {
  // Puts its own SQL into the query it is given, so no result of that query may still be in use.
  // HandleTeacherAccounts calls it only after the synchronisation has returned.
  Json classes = Json::array();
  query.SetSQL(
      "SELECT codclasse, classe, niveau FROM tblclasse WHERE codclasse IS NOT NULL ORDER BY "
      "niveau, codclasse");
  // If Open itself throws, the array is empty and the caller still answers with its accounts.
  try {
    query.Open();
    while (!query.Eof()) {
      classes.push_back({{"codclasse", query.Fields(0).AsString()},
                         {"classe", query.Fields(1).AsString()},
                         {"niveau", query.Fields(2).AsString()}});
      query.Next();
    }
  } catch (const std::exception&) {
    // The list stays as far as it was filled.
  }
  // Stands after the catch so that the query is closed on both paths and can be used again.
  query.Close();
  return classes;
}

void HandleTeacherAccounts(const TAccountServices& services, TRequestContext& context) {
  TTeacherAccountsManager& store = services.Teachers;
  // The synchronisation has to come before ToJSONArray, otherwise the answer would show the
  // accounts as they were before the staff table was read.
  store.SyncWithDatabase(context.Query);
  Json answer = Json::object();
  answer["success"] = true;
  answer["accounts"] = store.ToJSONArray();
  answer["all_classes"] = AllClasses(*context.Query);
  SendJSON(context.Response, answer);
}

// A partial update: the edit below touches only the members present in the body. The store applies
// it and reports whether the account was missing or the password already taken.
void HandleTeacherAccountSave(const TAccountServices& services, TRequestContext& context) {
  const std::optional<Json> body = ParseBodyObject(context);
  if (!body)
    return SendError(context.Response, "Invalid JSON", 400);
  const long long id = BodyId(*body, "id_prof");
  if (id == 0)
    return SendError(context.Response, "معرّف الأستاذ مطلوب", 400);
  // Read before the change because the audit record needs the old state, which the store no longer
  // has afterwards.
  const std::optional<TTeacherAccount> before = services.Teachers.FindByIdProf(id);
  TTeacherAccount saved;
  // The function captures the parsed body by reference, so the store must run it during this call
  // and not keep it.
  const TAccountChange change = services.Teachers.ChangeAccount(
                                  id,
                                  [&](TTeacherAccount& account) {
                                    // Presence is tested, not content: {"username": ""} sets an
                                    // empty name, while a body without the member leaves the name
                                    // alone. The same holds for the password.
                                    if (body->contains("username"))
                                      account.Username = BodyTrimmed(*body, "username");
                                    if (body->contains("password"))
                                      account.Password = BodyTrimmed(*body, "password");
                                    if (body->contains("active"))
                                      account.Active = BodyFlag(*body, "active", account.Active);
                                    const auto classes = body->find("assigned_classes");
                                    // Anything other than an array is ignored and the classes stay
                                    // as they are. An empty array counts as a choice and clears
                                    // them.
                                    if (classes != body->end() && classes->is_array()) {
                                      std::vector<std::string> values;
                                      // The elements are turned into text one by one, so codes
                                      // sent as numbers and codes sent as strings can stand in the
                                      // same array.
                                      for (const Json& value : *classes)
                                        values.push_back(JsonTextForm(value));
                                      account.SetClasses(values);
                                      // A list sent by the client marks the account's classes as
                                      // chosen by hand.
                                      account.CustomClasses = true;
                                    }
                                    // Read after the list so that an explicit flag has the last
                                    // word: a body with both "assigned_classes" and
                                    // "custom_classes": false stores the new list but leaves
                                    // CustomClasses false.
                                    const auto custom = body->find("custom_classes");
                                    if (custom != body->end() && custom->is_boolean())
                                      account.CustomClasses = custom->get<bool>();
                                  },
                                  saved);
  if (change == TAccountChange::NotFound)
    return SendError(context.Response, "الأستاذ غير موجود", 404);
  if (change == TAccountChange::SecretTaken)
    return SendSecretTaken(context);
  // Reached only after the store accepted the change. If the lookup had found no account, the edit
  // is recorded as starting from an empty object.
  audit::RecordEdit(context, before ? before->ToJSON() : Json::object(), saved.ToJSON());
  SendJSON(context.Response, {{"success", true}, {"account", saved.ToJSON()}});
}

// Shared by the three generate-all routes; the store needs GenerateAllAccounts(query, force) and
// ToJSONArray. The list is taken after generating, so the answer holds the new accounts.
template <typename TStore>
void GenerateAll(TRequestContext& context, TStore& store) {
  const bool force = ForceResetFlag(context);
  Json answer = Json::object();
  answer["success"] = true;
  store.GenerateAllAccounts(context.Query, force);
  answer["accounts"] = store.ToJSONArray();
  SendJSON(context.Response, answer);
}

void HandleTeacherGenerateAll(const TAccountServices& services, TRequestContext& context) {
  GenerateAll(context, services.Teachers);
}

// Puts one teacher's classes back to the automatic assignment, undoing a choice stored by
// HandleTeacherAccountSave.
void HandleTeacherResetClasses(const TAccountServices& services, TRequestContext& context) {
  const std::optional<Json> body = ParseBodyObject(context);
  if (!body)
    return SendError(context.Response, "Invalid JSON", 400);
  const long long id = BodyId(*body, "id_prof");
  TTeacherAccountsManager& store = services.Teachers;
  Json answer = {{"success", true}};
  // BodyId gives 0 for an absent or unusable id, so nothing is reset then. The answer holds
  // "account" only when a positive id is found again after the reset.
  if (id > 0) {
    store.ResetAccountClassesToAuto(id, context.Query);
    if (auto account = store.FindByIdProf(id))
      answer["account"] = account->ToJSON();
  }
  SendJSON(context.Response, answer);
}

// ---- supervisor accounts ----

// Listing synchronises the store with the staff table (and writes its file) first.
template <typename TStore>
void ListAccounts(TRequestContext& context, TStore& store) {
  store.SyncWithDatabase(context.Query);
  SendJSON(context.Response, {{"success", true}, {"accounts", store.ToJSONArray()}});
}

void HandleSupervisorAccounts(const TAccountServices& services, TRequestContext& context) {
  ListAccounts(context, services.Supervisors);
}

// Like the teachers' save, members that are not sent keep their value, but here the merging is
// done in the handler: UpdateAccount takes the full set of values, and the gaps are filled from
// current.
void HandleSupervisorAccountSave(const TAccountServices& services, TRequestContext& context) {
  const std::optional<Json> body = ParseBodyObject(context);
  if (!body)
    return SendError(context.Response, "Invalid JSON", 400);
  const long long id = BodyId(*body, "id");
  if (id == 0)
    return SendError(context.Response, "معرّف المشرف مطلوب", 400);
  TSupervisorAccountsManager* store = &services.Supervisors;
  // Serves twice, as the source of the values not sent and as the "before" side of the audit
  // record.
  const std::optional<TSupervisorAccount> current = store->FindById(id);
  if (!current)
    return SendError(context.Response, "المشرف غير موجود", 404);
  const std::string username =
      body->contains("username") ? BodyTrimmed(*body, "username") : current->Username;
  const std::string password =
      body->contains("password") ? BodyTrimmed(*body, "password") : current->Password;
  const TAccountChange change = store->UpdateAccount(
      id, username, password, BodyFlag(*body, "active", current->Active),
      BodyFlag(*body, "can_send_cert_requests", current->CanSendCertRequests),
      BodyFlag(*body, "can_manage_absences", current->CanManageAbsences));
  // Still possible after the lookup above, because the account can be deleted between the two
  // calls.
  if (change == TAccountChange::NotFound)
    return SendError(context.Response, "المشرف غير موجود", 404);
  if (change == TAccountChange::SecretTaken)
    return SendSecretTaken(context);
  // Read back so that the audit record and the answer show what the store holds now. If the
  // account has vanished meanwhile, both get an empty object.
  const std::optional<TSupervisorAccount> saved = store->FindById(id);
  audit::RecordEdit(context, current->ToJSON(), saved ? saved->ToJSON() : Json::object());
  SendJSON(context.Response,
           {{"success", true}, {"account", saved ? saved->ToJSON() : Json::object()}});
}

void HandleSupervisorGenerateAll(const TAccountServices& services, TRequestContext& context) {
  GenerateAll(context, services.Supervisors);
}

// ---- secretariat accounts ----

// The account as saved; another administrator may have deleted it in between.
Json AccountJson(const std::optional<TSecretariatAccount>& account) {
  return account ? account->ToJSON() : Json::object();
}

void HandleSecretariatAccounts(const TAccountServices& services, TRequestContext& context) {
  ListAccounts(context, services.Secretariat);
}

// One route for two jobs: an id other than 0 edits that account, and an absent or zero id creates
// a new one.
void HandleSecretariatAccountSave(const TAccountServices& services, TRequestContext& context) {
  const std::optional<Json> body = ParseBodyObject(context);
  if (!body)
    return SendError(context.Response, "Invalid JSON", 400);
  TSecretariatAccountsManager* store = &services.Secretariat;
  const long long id = BodyId(*body, "id");
  const std::string nom = BodyTrimmed(*body, "nom");
  const std::string prenom = BodyTrimmed(*body, "prenom");
  const std::string title = BodyTrimmed(*body, "title");
  const std::string username = BodyTrimmed(*body, "username");
  const std::string password = BodyTrimmed(*body, "password");
  // Unlike the supervisors' save, a missing flag counts as true and not as the stored value: an
  // edit sent without "active" passes true to the store.
  const bool active = BodyFlag(*body, "active", true);
  const bool canReceive = BodyFlag(*body, "can_receive_cert_alerts", true);
  const bool canComplete = BodyFlag(*body, "can_complete_cert_requests", true);
  if (id != 0) {
    // Turned into JSON before the update, for the audit record. An unknown id gives an empty
    // object here and is refused by UpdateAccount just below.
    const Json before = AccountJson(store->FindById(id));
    const TAccountChange change = store->UpdateAccount(id, nom, prenom, title, username, password,
                                                       active, canReceive, canComplete);
    if (change == TAccountChange::NotFound)
      return SendError(context.Response, "الحساب غير موجود", 404);
    if (change == TAccountChange::SecretTaken)
      return SendSecretTaken(context);
    const Json after = AccountJson(store->FindById(id));
    audit::RecordEdit(context, before, after);
    SendJSON(context.Response, {{"success", true}, {"account", after}});
    return;
  }
  // Asked only of new accounts, and one of the two names is enough.
  if (nom.empty() && prenom.empty())
    return SendError(context.Response, "الاسم واللقب مطلوبان", 400);
  TSecretariatAccount added;
  if (store->AddCustomAccount(nom, prenom, title, username, password, added) ==
      TAccountChange::SecretTaken)
    return SendSecretTaken(context);
  // AddCustomAccount has no parameters for the three flags, so they need this second call. It
  // relies on the Id that the first call wrote into added.
  store->UpdateAccount(added.Id, "", "", "", "", "", active, canReceive, canComplete);
  // Answered from the store and not from added, which was filled before the flags were set.
  SendJSON(context.Response,
           {{"success", true}, {"account", AccountJson(store->FindById(added.Id))}});
}

void HandleSecretariatAccountDelete(const TAccountServices& services, TRequestContext& context) {
  const std::optional<Json> body = ParseBodyObject(context);
  if (!body)
    return SendError(context.Response, "Invalid JSON", 400);
  const long long id = BodyId(*body, "id");
  if (id == 0)
    return SendError(context.Response, "معرّف الحساب مطلوب", 400);
  // Has to be read before the deletion, which is the last moment the account can be described for
  // the audit record.
  const Json before = AccountJson(services.Secretariat.FindById(id));
  // False covers both an unknown id and a deletion that failed, and the two share one answer.
  if (!services.Secretariat.DeleteAccount(id))
    return SendError(context.Response, "فشل حذف الحساب أو غير موجود", 400);
  // A deletion is recorded as an edit whose new state is an empty object.
  audit::RecordEdit(context, before, Json::object());
  SendJSON(context.Response, {{"success", true}});
}

void HandleSecretariatGenerateAll(const TAccountServices& services, TRequestContext& context) {
  GenerateAll(context, services.Secretariat);
}

}  // namespace

// Ends the caller's session on the server, so a token left behind on a shared computer opens
// nothing any more.
void HandleLogout(const TAccountServices& services, TRequestContext& context) {
  services.Auth.EndSession(http::ExtractToken(context.Request, false));
  SendJSON(context.Response, Json{{"success", true}});
}

void AddRoutes(http::TRouteTable& table, const TAccountServices& services) {
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  using THandlerOf = void (*)(const TAccountServices&, TRequestContext&);
  // An account file that cannot be read right now fails the request and changes nothing.
  const auto bind = [&services](THandlerOf handler) {
    // The closure holds its own copy of TAccountServices, whose members are references. The struct
    // given to AddRoutes may therefore go away afterwards, but the objects it refers to must live
    // as long as the routes.
    return [services, handler](TRequestContext& context) {
      // Only TStoreUnreadable becomes an answer here; any other exception travels on to whoever
      // called the route.
      try {
        handler(services, context);
      } catch (const TStoreUnreadable& error) {
        SendError(context.Response, error.what(), 503);
      }
    };
  };
  // The session flag goes with the use of context.Query: the handlers that pass it to a store are
  // added with true, the others with false. A handler that starts using the query needs its flag
  // changed too.
  const auto add = [&](TMethod method, const char* path, TGetKind kind, TGate gate, bool session,
                       THandlerOf handler) {
    table.Add({method, {path}, kind, std::move(gate), session, bind(handler)});
  };
  // Login has no gate because the caller has no token yet; logout needs one, since the token names
  // the session to end.
  add(TMethod::Post, "/api/login", TGetKind::Fixed, TGate::None(), false, HandleLogin);
  add(TMethod::Post, "/api/logout", TGetKind::Fixed, TGate::Auth(), false, HandleLogout);
  add(TMethod::Get, "/api/admin/teachers-accounts", TGetKind::DbBranch, TGate::Admin(), true,
      HandleTeacherAccounts);
  add(TMethod::Get, "/api/admin/supervisors-accounts", TGetKind::DbBranch, TGate::Admin(), true,
      HandleSupervisorAccounts);
  add(TMethod::Get, "/api/admin/secretariat-accounts", TGetKind::DbBranch, TGate::Admin(), true,
      HandleSecretariatAccounts);
  add(TMethod::Post, "/api/admin/teachers-accounts/save", TGetKind::Fixed, TGate::Admin(), false,
      HandleTeacherAccountSave);
  add(TMethod::Post, "/api/admin/teachers-accounts/generate-all", TGetKind::Fixed, TGate::Admin(),
      true, HandleTeacherGenerateAll);
  add(TMethod::Post, "/api/admin/teachers-accounts/reset-classes", TGetKind::Fixed,
      TGate::Admin(), true, HandleTeacherResetClasses);
  add(TMethod::Post, "/api/admin/supervisors-accounts/save", TGetKind::Fixed, TGate::Admin(),
      false, HandleSupervisorAccountSave);
  add(TMethod::Post, "/api/admin/supervisors-accounts/generate-all", TGetKind::Fixed,
      TGate::Admin(), true, HandleSupervisorGenerateAll);
  add(TMethod::Post, "/api/admin/secretariat-accounts/save", TGetKind::Fixed, TGate::Admin(),
      false, HandleSecretariatAccountSave);
  add(TMethod::Post, "/api/admin/secretariat-accounts/delete", TGetKind::Fixed, TGate::Admin(),
      false, HandleSecretariatAccountDelete);
  add(TMethod::Post, "/api/admin/secretariat-accounts/generate-all", TGetKind::Fixed,
      TGate::Admin(), true, HandleSecretariatGenerateAll);
}

}  // namespace varenda::accounts
