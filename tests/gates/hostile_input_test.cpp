// Every route of the table fed hostile input by the director and by a teacher: wrong types,
// huge and negative numbers, very long texts, invalid UTF-8, NUL bytes, quotes and brackets, and
// JSON nested sixty thousand levels deep.
// A route refuses (400, 404, 409, ...) or does the right thing; it never answers 500 and never
// crashes (the sanitizer build sees what a plain run would not).

#include <gtest/gtest.h>

#include "gates/demo_harness.h"
#include "http/route_table.h"
#include "support/scoped_env.h"

namespace varenda::http {
namespace {

// The members the routes read, each set to the same hostile value.
const char* const kMembers[] = {
    "id", "ideleve", "id_prof", "idprof", "date", "la_date", "dateabsance", "classe", "class_code", "class_name",
    "niveau", "student_name", "student_id", "teacher_name", "teacher_id", "name", "nom", "prenom", "status",
    "message", "target_id", "recipient_id", "subject", "body", "priority", "parent_id", "file_name", "file_data",
    "absences", "password", "username", "numero", "text", "notes", "cause", "matin", "soir", "abs_sabah",
    "session", "period", "justified", "td_type", "room_name", "filter", "active", "can_manage_absences",
    "teachers", "from_inbox", "group", "date_entre", "appointment_date", "summon_type", "requester",
    "db_dir", "admin_password", "user_password", "print_date", "show_director", "port", "mode",
    "custom_domain", "custom_token", "auto_start", "matricule", "matricules", "ideleves", "student_ids",
    "reset_others", "items", "data", "parents", "students", "id_national", "nom_eleve", "prenom_eleve",
    "date_naiss", "birth_date", "nom_pere", "nom_mere", "tel", "adresse", "nom_parent", "prenom_parent",
    "lien_parente", "matricule_eleve", "incoming", "outgoing", "incoming_accepted", "outgoing_accepted",
    "html", "path", "sheet_id", "school_db", "time", "keep_daily", "keep_monthly",
};

struct TValue {
  const char* Name;
  std::string Json;  // the value as JSON text
};

std::vector<TValue> HostileValues() {
  return {
      {"huge number", "1e308"},
      {"negative", "-9223372036854775808"},
      {"big integer", "18446744073709551616"},
      {"fraction", "-0.5"},
      {"long text", "\"" + std::string(3000, 'x') + "\""},
      {"long Arabic", "\"" + [] {
         std::string s;
         for (int i = 0; i < 3000; ++i) s += "\xD8\xB9";
         return s;
       }() + "\""},
      {"NUL", R"("a\u0000b")"},
      {"lone surrogate", R"("\ud800x")"},
      {"quotes", R"("x'\"); DROP TABLE tbleleve; --[]{}%_*#")"},
      {"array", "[1, [2], {\"a\": null}]"},
      {"object", R"({"id": {"id": []}})"},
      {"null", "null"},
      {"boolean", "true"},
      {"empty", "\"\""},
      {"date-like", "\"2026-02-31\""},
  };
}

std::vector<std::string> HostileBodies() {
  // Nested far deeper than a thread's stack takes a walk over it, alone and as the members the
  // routes read most. First, so that the login route reads them before it stops listening to
  // this address.
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  std::string members = "{";
  for (const char* member : {"password", "id", "teachers", "absences", "message", "body", "nom"})
    members += std::string(members.size() > 1 ? ", " : "") + "\"" + member + "\": " + deep;
  std::vector<std::string> bodies = {deep, members + "}"};
  for (std::string body : {"", "{", "[]", "\"text\"", "null", "42", "{\"id\": 1, \"id\": \"2\"}"})
    bodies.push_back(body);
  bodies.push_back("{\"a\": \"\xFF\xFE\"}");
  bodies.push_back(std::string("{\"id\": 1}\0{", 11));
  for (const TValue& value : HostileValues()) {
    std::string body = "{";
    for (const char* member : kMembers)
      body += std::string(body.size() > 1 ? ", " : "") + "\"" + member + "\": " + value.Json;
    bodies.push_back(body + "}");
    // The platform imports read arrays of such records.
    bodies.push_back("[" + body + "}, " + body + "}]");
  }
  return bodies;
}

std::vector<std::string> HostileQueries() {
  std::vector<std::string> queries;
  for (const char* value : {"%FF%FE", "%00", "-1", "99999999999999999999999", "%27%22%3B--", "%D8", "",
                            "2026-13-45", "1e308"}) {
    std::string query;
    for (const char* member : kMembers) query += std::string(query.empty() ? "" : "&") + member + "=" + value;
    queries.push_back(query + "&q=" + value + "&target=" + value + "&year=" + value + "&month=" + value +
                      "&limit=" + value + "&page=" + value + "&after_id=" + value + "&last_event=" + value);
  }
  queries.push_back(std::string(20000, 'a') + "=" + std::string(20000, 'b'));
  return queries;
}

TEST(HostileInputTest, NoRouteAnswers500) {
  test::TDemoHarness demo;
  test::TModuleHarness& harness = *demo;
  const test::TScopedEnv home("HOME", (harness.Dir() / "home").string());
  const std::vector<std::string> bodies = HostileBodies();
  const std::vector<std::string> queries = HostileQueries();
  for (const TRoute& route : harness.Module->Routes().Rows()) {
    for (const std::string& path : route.Paths) {
      // Taken afresh: the director's calls may regenerate the teacher's account.
      const std::string tokens[] = {harness.TeacherToken(0), harness.AdminToken()};
      for (const std::string& token : tokens) {
        if (route.Method != TMethod::Get) {
          for (const std::string& body : bodies) {
            const TResponse r = harness.Call("POST", path, body, token);
            EXPECT_NE(r.Status, 500) << "POST " << path << " " << body.substr(0, 120) << " -> " << r.Body.substr(0, 300);
          }
        }
        if (route.Method != TMethod::Post) {
          for (const std::string& query : queries) {
            const TResponse r = harness.Call("GET", path + "?" + query, "", token);
            EXPECT_NE(r.Status, 500) << "GET " << path << "?" << query.substr(0, 120) << " -> " << r.Body.substr(0, 300);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace varenda::http
