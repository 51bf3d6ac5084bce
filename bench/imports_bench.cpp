// The platform imports over HTTP on the demo school at scale 4 (about 3,500 students):
//  - import-parents of one record per student, every one changing the student's phone, against
//    the same UPDATEs in one transaction with the SQLite API; goal: at most 2x;
//  - import-extra-parents of 10,000 parent accounts into an empty table, against the same
//    INSERTs in one transaction with the SQLite API; goal: at most 2x.
// Each round writes new values, so neither side finds its work already done.
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARENDA_BENCH=ON
//   -DVARENDA_TESTS=OFF cmake --build build/bench --target imports_bench build/bench/imports_bench
//   [rounds]

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/services.h"
#include "auth/server_auth.h"
#include "common/json.h"
#include "config/server_config.h"
#include "data/database.h"
#include "demo/demo_school.h"
#include "http/http_server.h"
#include "keep_alive_client.h"
#include "route_floor.h"
#include "store/data_storage.h"

namespace {

using namespace varenda;
using namespace varenda::bench;
namespace fs = std::filesystem;

// One student as read from the floor's copy of the database. Both sides of a round walk the same
// vector, so an element's position decides its phone number on each side. Birth keeps only the
// first ten characters of the stored date, the form Platform takes apart.
struct TStudent {
  long long Id = 0;
  std::string Number, Nom, Prenom, Birth, Classe, Father;
};

// Rows with a null or empty id_national are left out because ParentsBody sends no Id: the number
// is the only identifier a record carries. The caller keeps ownership of db.
std::vector<TStudent> Students(sqlite3* db) {
  std::vector<TStudent> students;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT ideleve, COALESCE(id_national, ''), [اللقب], [الاسم], "
                     "substr([date de naissance], 1, 10), classe, COALESCE(peur, '') FROM tbleleve "
                     "WHERE id_national IS NOT NULL AND id_national <> ''",
                     -1, &q, nullptr);
  // SQLite returns a null pointer for an SQL NULL, which std::string must not be built from, and
  // the columns read without COALESCE can give one. The text is copied because the pointer is only
  // valid until the next step.
  const auto text = [&](int c) {
    const unsigned char* v = sqlite3_column_text(q, c);
    return v ? std::string(reinterpret_cast<const char*>(v)) : std::string();
  };
  while (sqlite3_step(q) == SQLITE_ROW)
    students.push_back(
        {sqlite3_column_int64(q, 0), text(1), text(2), text(3), text(4), text(5), text(6)});
  sqlite3_finalize(q);
  return students;
}

// A ten-character number that depends on both arguments: round 1 and index 5 give 550100005, so
// "0550100005". Each round has 100,000 numbers to itself, so rounds don't overlap as long as i
// stays below that.
std::string Phone(int round, size_t i) {
  return "0" + std::to_string(550000000 + round * 100000 + i);
}

// Turns a year-first date into a day-first one: "2010-03-05" becomes "05/03/2010". Text shorter
// than ten characters, an empty date included, is returned as it is, since substr would throw when
// its start lies past the end.
std::string Platform(const std::string& iso) {
  return iso.size() < 10 ? iso : iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

// The round enters only through the phone, so two calls with the same round give the same text;
// main relies on this to send records that change nothing. The records keep the order of students,
// which gives each student the phone ParentsFloor writes in the same round.
std::string ParentsBody(const std::vector<TStudent>& students, int round) {
  Json records = Json::array();
  for (size_t i = 0; i < students.size(); ++i) {
    const TStudent& s = students[i];
    records.push_back({{"matricule", s.Number},
                       {"nom_eleve", s.Nom},
                       {"prenom_eleve", s.Prenom},
                       {"date_naiss", Platform(s.Birth)},
                       {"classe", s.Classe},
                       {"nom_pere", s.Father},
                       {"tel", Phone(round, i)}});
  }
  return records.dump();
}

// The statements the route runs for a round, with the SQLite API alone.
void ParentsFloor(sqlite3* db, const std::vector<TStudent>& students, int round) {
  // Without the explicit transaction every UPDATE would commit on its own, and the floor would
  // mostly measure commits instead of row writes.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(
      db,
      "UPDATE tbleleve SET [peur] = ?1, [meur] = ?2, [responsable] = ?3, [adresse] = "
      "?4, [tel] = ?5, [id_national] = ?6 WHERE ideleve = ?7",
      -1, &q, nullptr);
  for (size_t i = 0; i < students.size(); ++i) {
    const TStudent& s = students[i];
    const std::string phone = Phone(round, i);
    // SQLITE_TRANSIENT makes SQLite take its own copy, which phone needs because it is rebuilt on
    // each pass. The empty literals live as long as the program, so SQLITE_STATIC is enough for
    // them.
    sqlite3_bind_text(q, 1, s.Father.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 2, "", -1, SQLITE_STATIC);
    sqlite3_bind_text(q, 3, s.Father.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 4, "", -1, SQLITE_STATIC);
    sqlite3_bind_text(q, 5, phone.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 6, s.Number.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(q, 7, s.Id);
    sqlite3_step(q);
    // A statement that has been stepped must be reset before new values can be bound. The reset
    // keeps the old bindings, but all seven are set again for the next student.
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

Json Accounts(const std::vector<TStudent>& students, size_t count) {
  Json accounts = Json::array();
  // Walks the students again and again until there are count accounts, so students must not be
  // empty. With 3,500 students, i = 3500 is student 0 again with n = 1, and 10,000 accounts reach
  // n = 2. The first pass uses the father's name; later passes put n in the name, so that one
  // student's accounts differ.
  for (size_t i = 0; accounts.size() < count; ++i) {
    const TStudent& s = students[i % students.size()];
    const size_t n = i / students.size();
    // The id is the running index, so it is unique in the body, and AccountsFloor stores it as
    // file_id.
    accounts.push_back({{"id", static_cast<long long>(i)},
                        {"matricule_eleve", s.Number},
                        {"nom_eleve", s.Nom},
                        {"prenom_eleve", s.Prenom},
                        {"nom_parent", s.Nom},
                        {"prenom_parent", n == 0 ? s.Father : "ولي " + std::to_string(n)},
                        {"lien_parente", n == 0 ? "الأب" : "الأم"},
                        {"tel", Phone(7, i)},
                        {"adresse", "حي " + std::to_string(i % 40) + " - وادي النسيم"}});
  }
  return accounts;
}

// Inserts the accounts the route receives, but from the parsed array, so the floor pays for no
// JSON reading. Needs an empty table from the caller to do the same work each round.
void AccountsFloor(sqlite3* db, const Json& accounts, const std::vector<TStudent>& students) {
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO tbl_eleve_parents_extra (file_id, matricule_eleve, nom_eleve, "
                     "prenom_eleve, nom_parent, prenom_parent, lien_parente, tel, adresse, classe) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                     -1, &q, nullptr);
  for (size_t i = 0; i < accounts.size(); ++i) {
    const Json& a = accounts[i];
    sqlite3_bind_int64(q, 1, a["id"].get<long long>());
    int column = 2;
    // The order of the keys must follow the column list of the INSERT, because column counts up
    // from 2 to 9 with them. get_ref reads the string in place, so the only copy is the one SQLite
    // makes.
    for (const char* key : {"matricule_eleve", "nom_eleve", "prenom_eleve", "nom_parent",
                            "prenom_parent", "lien_parente", "tel", "adresse"})
      sqlite3_bind_text(q, column++, a[key].get_ref<const std::string&>().c_str(), -1,
                        SQLITE_TRANSIENT);
    // The class isn't part of an account, so it comes from the student list with the same modulo
    // Accounts used; students must therefore be the very list the accounts were built from.
    sqlite3_bind_text(q, 10, students[i % students.size()].Classe.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(q);
    sqlite3_reset(q);
  }
  sqlite3_finalize(q);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Compares medians, so one slow round hardly moves the result: 30 ms against a floor of 20 ms
// prints a ratio of 1.50. The status is that of the last round alone.
void Report(const char* what, std::vector<double> route, std::vector<double> floor, int status) {
  const double r = Median(std::move(route));
  const double f = Median(std::move(floor));
  std::printf("%-44s %8.1f ms, floor %8.1f ms, ratio %.2f (goal <= 2)%s\n", what, r, f, r / f,
              status == 200 ? "" : "  (route did not answer 200)");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const fs::path root = fs::temp_directory_path() / "varenda-imports-bench";
  // Clears what an interrupted run may have left, so the demo school starts in an empty folder.
  fs::remove_all(root);
  const fs::path school = root / "school";
  fs::create_directories(school / "db");
  demo::TDemoOptions options;
  options.Scale = 4;
  std::string error;
  if (!demo::CreateDemoSchool(school / "db" / "DB3.rar", options, error)) {
    std::fprintf(stderr, "demo school: %s\n", error.c_str());
    return 1;
  }
  {
    // CreateServices is given folders and not this object, so the database folder has to be saved
    // to config.json before the services are created.
    config::TServerConfig config(school / "config.json");
    config.Update([&](config::TServerSettings& s) { s.DbDir = (school / "db").string(); });
    config.Save();
  }
  const std::unique_ptr<app::TServices> services = app::CreateServices(school, school);
  http::THttpServer server(app::CreateModule(*services, ""));
  // Port 0 lets the system pick a free port; the client asks the server for the real one below.
  if (!server.Start(0, error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  // The floor works on a copy of its own, so that both start from the same rows.
  fs::copy_file(school / "db" / "DB3.rar", root / "floor.db");
  sqlite3* floorDb = nullptr;
  sqlite3_open((root / "floor.db").string().c_str(), &floorDb);
  const std::vector<TStudent> students = Students(floorDb);
  std::printf("demo school: %zu students with a national number\n", students.size());

  TKeepAliveClient client("127.0.0.1", server.Port());
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Authorization", "Bearer " + services->Auth->AdminToken()}};

  std::vector<double> route, floor;
  int status = 0;
  // The body is built outside the timed part, so the cost of making JSON isn't charged to the
  // route. Route and floor take turns within a round, so a slow spell of the machine tends to
  // touch both.
  for (int round = 1; round <= rounds; ++round) {
    const std::string body = ParentsBody(students, round);
    route.push_back(Milliseconds(
        [&] { status = client.Post("/api/students/import-parents", headers, body).Status; }));
    floor.push_back(Milliseconds([&] { ParentsFloor(floorDb, students, round); }));
  }
  Report("import-parents, one record per student", route, floor, status);
  {
    // What the route costs besides its writes: the same records again, nothing left to write.
    const std::string body = ParentsBody(students, rounds);
    // The body above has to use the last round of the loop, whose phones the route has just
    // stored; another round number would bring new phones and so new writes.
    std::vector<double> same;
    for (int round = 0; round < rounds; ++round)
      same.push_back(
          Milliseconds([&] { client.Post("/api/students/import-parents", headers, body); }));
    std::vector<double> parse;
    for (int round = 0; round < rounds; ++round)
      parse.push_back(Milliseconds([&] { (void)ParseJson(body); }));
    std::printf(
        "  of which reading %zu KB of JSON %.1f ms; the whole route with nothing to write %.1f "
        "ms\n",
        body.size() / 1024, Median(parse), Median(same));
    // The writes alone through the school database layer.
    std::vector<double> layer;
    for (int round = 0; round < rounds; ++round) {
      layer.push_back(Milliseconds([&] {
        // Opening the connection is part of the time taken. The file is also open as floorDb, but
        // ParentsFloor has committed by now, so no transaction there holds a lock against these
        // writes.
        auto connection = data::OpenConnection(
            "Provider=SQLite;Data Source=" + (root / "floor.db").string() + ";");
        auto q = connection->CreateQuery();
        q->SetSQL(
            "UPDATE tbleleve SET [peur] = :peur, [meur] = :meur, [responsable] = :resp, [adresse] "
            "= :adr, [tel] = :tel, [id_national] = :mat WHERE ideleve = :id");
        connection->BeginTrans();
        for (size_t i = 0; i < students.size(); ++i) {
          q->SetParam("peur", students[i].Father);
          q->SetParam("meur", "");
          q->SetParam("resp", students[i].Father);
          q->SetParam("adr", "");
          // Adding 100 keeps these phones apart from those of the earlier rounds for up to 100
          // rounds: the first pass starts at "0560100000", while round 7 started at "0550700000".
          // Each UPDATE thus still changes its row.
          q->SetParam("tel", Phone(round + 100, i));
          q->SetParam("mat", students[i].Number);
          q->SetParam("id", students[i].Id);
          q->ExecSQL();
        }
        connection->Commit();
      }));
    }
    std::printf("  the writes alone through the school database layer %.1f ms\n", Median(layer));
  }

  const Json accounts = Accounts(students, 10000);
  const std::string accountsBody = accounts.dump();
  sqlite3* storeFloor = nullptr;
  sqlite3_open((root / "store_floor.db").string().c_str(), &storeFloor);
  // The new file gets the store's own schema, so the floor inserts into the table as the store
  // defines it.
  for (const store::TDataStorage::TSchemaStatement& s : store::TDataStorage::Schema())
    sqlite3_exec(storeFloor, s.Sql, nullptr, nullptr, nullptr);
  // Both vectors still hold the samples of the first import, which would otherwise enter the
  // medians of the second.
  route.clear();
  floor.clear();
  for (int round = 1; round <= rounds; ++round) {
    // The same accounts are sent every round, so emptying the table is what leaves the full work
    // to do. This call and the DELETE for the floor both stay outside the timed parts.
    client.Post("/api/students/extra-parents/clear", headers, "{}");
    route.push_back(Milliseconds([&] {
      status = client.Post("/api/students/import-extra-parents", headers, accountsBody).Status;
    }));
    sqlite3_exec(storeFloor, "DELETE FROM tbl_eleve_parents_extra", nullptr, nullptr, nullptr);
    floor.push_back(Milliseconds([&] { AccountsFloor(storeFloor, accounts, students); }));
  }
  Report("import-extra-parents, 10,000 parent accounts", route, floor, status);

  // The floor databases are closed and the server is stopped before the folder that holds their
  // files is removed.
  sqlite3_close(storeFloor);
  sqlite3_close(floorDb);
  server.Stop();
  fs::remove_all(root);
  return 0;
}
