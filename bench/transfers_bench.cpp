// The transfers page's GET /api/transfers over HTTP on a secondary school of 5,000 students: the
// platform's student sheet (5,000 rows, about 4 MB of the platform's markup) in the Downloads
// folder, and a transfers document of 300 incoming and 200 outgoing transfers, some of which
// neither the sheet nor the school database knows. Goal: every GET under 200 ms.
//   first   the first GET: the sheet read and indexed, every class guessed, the document written
//   cold    every class guessed again, on a sheet whose time of writing changed (read again)
//   guess   every class guessed again, on the sheet already read
//   warm    the guessed document asked for again (the unknown transfers are looked up again)
//
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARENDA_BENCH=ON
//   -DVARENDA_TESTS=OFF cmake --build build/bench --target transfers_bench
//   build/bench/transfers_bench [rounds]

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services.h"
#include "auth/server_auth.h"
#include "common/clock.h"
#include "common/files.h"
#include "common/json.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "config/server_config.h"
#include "demo/demo_schema.h"
#include "http/http_server.h"
#include "http/route_table.h"
#include "http/school_module.h"
#include "keep_alive_client.h"
#include "route_floor.h"
#include "school/imports/transfer_routes.h"
#include "school/imports/transfers_document.h"

namespace {

using namespace varenda;
using namespace varenda::bench;
namespace fs = std::filesystem;

// Builds a throwaway school folder with a class database, a student sheet and a transfers
// document, serves it from an HTTP server in the same process, and times one route under different
// states of those files. A student is just an index: the helpers derive number, name, stream and
// section from it, so the three sources agree without sharing data. The main function writes the
// files before it creates the services, then sets up each timed state by restoring the document or
// moving the sheet's time. The exit code comes from the answers and the written guess, not from
// the goal.
constexpr int kStudents = 5000;
constexpr int kIncoming = 300;
constexpr int kOutgoing = 200;
constexpr double kGoalMs = 200;

// Level and Stream are the words the sheet uses, while Year and Code make up the class name in the
// database, so the two sources spell the same class differently. Sections is how many classes the
// stream has, 35 over the whole table.
struct TStream {
  const char* Year;
  const char* Level;
  const char* Stream;
  const char* Code;
  int Sections;
};
constexpr TStream kStreams[] = {
    {"1", "السنة الأولى ثانوي", "جذع مشترك علوم و تكنولوجيا", "ج م ع ت", 8},
    {"1", "السنة الأولى ثانوي", "جذع مشترك آداب", "ج م آ", 4},
    {"2", "السنة الثانية ثانوي", "علوم تجريبية", "ع ت", 5},
    {"2", "السنة الثانية ثانوي", "رياضيات", "ر", 2},
    {"2", "السنة الثانية ثانوي", "تقني رياضي", "ت ر", 2},
    {"2", "السنة الثانية ثانوي", "تسيير و اقتصاد", "ت ق", 2},
    {"2", "السنة الثانية ثانوي", "آداب و فلسفة", "آ ف", 3},
    {"3", "السنة الثالثة ثانوي", "علوم تجريبية", "ع ت", 5},
    {"3", "السنة الثالثة ثانوي", "رياضيات", "ر", 2},
    {"3", "السنة الثالثة ثانوي", "لغات أجنبية", "ل أ", 2},
};
constexpr const char* kFamilies[] = {"بن علي", "بوزيد",  "قاسمي", "سعدي",   "زروقي",  "مرابط",
                                     "حداد",   "بلقاسم", "شريف",  "عمراني", "بوعلام", "يحياوي"};
constexpr const char* kFirstNames[] = {"أحمد", "سارة",  "ياسين", "مريم", "أمين",  "ليلى",
                                       "يوسف", "إيمان", "رضا",   "نور",  "إسحاق", "هبة"};

// A 1 and the index padded to 17 digits: student 42 gets a 1, fifteen zeros and 42. Every number
// has the same length and no two students share one.
std::string Number(int student) {
  char text[32];
  std::snprintf(text, sizeof text, "1%017d", student);
  return text;
}

const TStream& StreamOf(int student) {
  return kStreams[student % std::size(kStreams)];
}
// Students of one stream are 10 apart, the number of streams, so student / 10 grows by one from
// each to the next and fills the sections in turn. Student 23 is in stream 3 with 2 sections: 23 /
// 10 = 2, 2 % 2 = 0, section 1. A change to the number of streams needs the same change to this
// 10.
int SectionOf(int student) {
  return 1 + student / 10 % StreamOf(student).Sections;
}
// Students past the school's own and its extra ones are known by name nowhere either.
std::string Family(int student) {
  return student < 2 * kStudents ? kFamilies[student % 12] : "مجهول " + std::to_string(student);
}
// The first name moves on once every 12 students, when the family names have gone round, so a full
// name comes back after 144: students 6 and 150 are namesakes. Only the number tells them apart.
std::string FirstName(int student) {
  return kFirstNames[student / 12 % 12];
}

// The platform's markup, as Excel writes it when the page is saved.
std::string SheetCell(const std::string& text) {
  return "<td class=xl65 x:str>" + text + "</td>";
}

// The text of the cells goes in unescaped, so the values below must stay free of markup
// characters.
std::string Sheet() {
  std::string sheet =
      "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><meta "
      "charset=utf-8></head><body><table border=0 cellpadding=0 cellspacing=0>\n";
  for (int s = 0; s < kStudents; ++s) {
    const TStream& stream = StreamOf(s);
    sheet += "<tr height=20 style='height:15.0pt'>";
    // The order here is the order of the columns. The empty cell is written too, or the last one
    // would move a column to the left. The month is 1 to 9, which is why a fixed 0 in front of it
    // is enough.
    const std::string cells[] = {Number(s),
                                 Family(s),
                                 FirstName(s),
                                 "2009-0" + std::to_string(1 + s % 9) + "-12",
                                 "الجزائر الوسطى",
                                 s % 2 ? "ذكر" : "أنثى",
                                 "جزائرية",
                                 "نعم",
                                 "لا",
                                 "داخلي",
                                 stream.Level,
                                 stream.Stream,
                                 std::to_string(SectionOf(s)),
                                 "2025/2026",
                                 "منتقل",
                                 "لا",
                                 "",
                                 "ملاحظة"};
    for (const std::string& cell : cells)
      sheet += SheetCell(cell);
    sheet += "</tr>\n";
  }
  return sheet + "</table></body></html>\n";
}

bool Execute(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK)
    return true;
  std::fprintf(stderr, "%s: %s\n", sql.c_str(), error ? error : "?");
  sqlite3_free(error);
  return false;
}

// tblclasse and tbleleve of the office program; the students of the sheet and a few more that
// the sheet does not have.
bool CreateSchool(const fs::path& file, int extra) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.string().c_str(), &db) != SQLITE_OK)
    return false;
  // Makes the counter column a SQLite row id, filled in when an INSERT leaves it out, as the ones
  // below do. The bracket in the searched text ties it to a type that follows a column name.
  const auto table = [](const char* name) {
    return ReplaceAll(demo::CreateTableStatement(demo::DemoTable(name)), "] COUNTER",
                      "] INTEGER PRIMARY KEY AUTOINCREMENT");
  };
  bool ok =
      Execute(db, table("tblclasse")) && Execute(db, table("tbleleve")) && Execute(db, "BEGIN");
  for (const TStream& stream : kStreams) {
    // These names must be built exactly as the classe of the students further down, or the
    // students would belong to classes that the list does not have.
    for (int section = 1; ok && section <= stream.Sections; ++section)
      ok = Execute(db, "INSERT INTO tblclasse (classe) VALUES ('" + std::string(stream.Year) + " " +
                           stream.Code + " " + std::to_string(section) + "')");
  }
  sqlite3_stmt* insert = nullptr;
  // Prepared once for all the rows. It stays null when an earlier step failed, and finalizing null
  // does nothing.
  ok = ok && sqlite3_prepare_v2(db,
                                "INSERT INTO tbleleve ([اللقب], [الاسم], classe, id_national) "
                                "VALUES (?, ?, ?, ?)",
                                -1, &insert, nullptr) == SQLITE_OK;
  // The indexes past kStudents are in the database only. Document uses up to kStudents + 299 of
  // them, so extra has to be at least 300, which kIncoming gives.
  for (int s = 0; ok && s < kStudents + extra; ++s) {
    const TStream& stream = StreamOf(s);
    const std::string values[] = {
        Family(s), FirstName(s),
        std::string(stream.Year) + " " + stream.Code + " " + std::to_string(SectionOf(s)),
        Number(s)};
    for (int i = 0; i < 4; ++i)
      sqlite3_bind_text(insert, i + 1, values[i].c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    // SQLite refuses to bind new values to a statement that was stepped and not reset.
    sqlite3_reset(insert);
  }
  // Must come before the close, which SQLite refuses while a statement is left. After a failure
  // there is no COMMIT, and closing rolls the open transaction back.
  sqlite3_finalize(insert);
  ok = ok && Execute(db, "COMMIT");
  sqlite3_close(db);
  return ok;
}

// Number, name and level come from the same index as the sheet's row. The birth date is the same
// for everyone, so it equals the sheet's only when student % 9 is 0.
Json Incoming(int student, const char* decision) {
  return {{"matricule", Number(student)},
          {"nom", Family(student)},
          {"prenom", FirstName(student)},
          {"birth_date", "2009-01-12"},
          {"niveau", StreamOf(student).Level},
          {"original_school", "ثانوية الأمير عبد القادر"},
          {"request_date", "2026-02-01"},
          {"status_doc", "مقبول"},
          {"decision", decision}};
}

Json Outgoing(int student) {
  return {{"matricule", Number(student)},      {"nom", Family(student)},
          {"prenom", FirstName(student)},      {"birth_date", "2009-01-12"},
          {"niveau", StreamOf(student).Level}, {"destination_school", "ثانوية ابن خلدون"},
          {"request_date", "2026-01-15"},      {"status", "مقبول"}};
}

// Incoming: 70% placed and in the sheet, 20% not placed yet, 10% placed but missing from the
// sheet (half of them known to the school database by number, half known nowhere). Outgoing: 90%
// in the sheet, 10% known nowhere.
Json Document() {
  Json document = school::DefaultTransfersDocument();
  document["last_sync"] = "2026-03-01 10:20:30";
  for (int i = 0; i < kIncoming; ++i) {
    // The largest product is 299 * 13 = 3887, below kStudents, so no student comes twice.
    const int student = i * 13 % kStudents;
    // The limits are 210 and 270: 0 to 209 are placed, 210 to 269 wait, and of the last 30 the odd
    // ones get indexes the database has (5271 to 5299) and the even ones indexes from 10270 on,
    // found in neither source.
    if (i < kIncoming * 7 / 10)
      document[school::kIncomingKey].push_back(Incoming(student, "مقبول ومفوج"));
    else if (i < kIncoming * 9 / 10)
      document[school::kIncomingKey].push_back(Incoming(student, "مقبول"));
    else if (i % 2)
      document[school::kIncomingKey].push_back(Incoming(kStudents + i, "مقبول ومفوج"));
    else
      document[school::kIncomingKey].push_back(Incoming(2 * kStudents + i, "مقبول ومفوج"));
  }
  for (int i = 0; i < kOutgoing; ++i) {
    // The first 180 are the sheet's students 5 to 3048. The last 20 start at 15180, clear of the
    // unknown incoming ones.
    const int student = i < kOutgoing * 9 / 10 ? (i * 17 + 5) % kStudents : 3 * kStudents + i;
    document[school::kOutgoingKey].push_back(Outgoing(student));
  }
  return document;
}

void Save(const fs::path& file, const std::string& bytes) {
  // The stream is a temporary, closed at the end of the statement, so the next GET finds the whole
  // file. Binary mode keeps the bytes exact for the comparison in main.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const fs::path root = fs::temp_directory_path() / "varenda-transfers-bench";
  // A run that returned early leaves its folder behind.
  fs::remove_all(root);
  const fs::path school = root / "school";
  const fs::path downloads = root / "Downloads";
  fs::create_directories(school / "db");
  fs::create_directories(downloads);
  if (!CreateSchool(school / "db" / "DB3.rar", kIncoming)) {
    std::fprintf(stderr, "school database could not be made\n");
    return 1;
  }
  {
    config::TServerConfig config(school / "config.json");
    config.Update([&](config::TServerSettings& s) { s.DbDir = (school / "db").string(); });
    config.Save();
  }
  const fs::path sheetFile = downloads / "eleve.xls";
  const std::string sheet = Sheet();
  Save(sheetFile, sheet);
  // Kept in memory because it is written back before every GET that has to guess.
  const std::string unguessed = std::string(kUtf8Bom) + WriteJson(Document());
  const fs::path documentFile = school / school::kTransfersFileName;
  Save(documentFile, unguessed);

  // Only the transfers that neither the sheet nor the class list places reach tbleleve.
  InstallStatementTrace("DB3.rar");
  // Created after the trace is installed, since only connections opened from then on are recorded.
  const std::unique_ptr<app::TServices> services = app::CreateServices(school, school);
  http::TRouteTable table;
  school::AddTransferRoutes(table,
                            {school, school, *services->SchoolDb, *services->Clock, [downloads] {
                               // The route gets this one folder as its download places, so the
                               // sheet it finds is the one made above.
                               platform::TDownloadPlaces places;
                               places.Folders = {downloads};
                               return places;
                             }});
  http::TModuleOptions options;
  auth::TServerAuth* authority = services->Auth.get();
  options.ResolveCaller = [authority](const std::string& token) {
    return authority->ResolveCaller(token);
  };
  std::string error;
  http::THttpServer server(
      std::make_unique<http::TSchoolModule>(std::move(options), std::move(table)));
  // Port 0 lets the system choose a free port, known only once the server has started; the client
  // is therefore made afterwards.
  if (!server.Start(0, error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  TKeepAliveClient client("127.0.0.1", server.Port());
  int status = 0;
  size_t bytes = 0;
  // Leaves its results in the variables outside, so it fits Milliseconds and TraceStatements and
  // the checks stay out of the timing.
  const auto get = [&] {
    const TAnswer answer = client.Get("/api/transfers", {});
    status = answer.Status;
    bytes = answer.BodyBytes;
  };

  std::printf("sheet: %d rows, %.1f MB; transfers: %d incoming, %d outgoing\n", kStudents,
              sheet.size() / 1e6, kIncoming, kOutgoing);
  // Has to be the very first request, before anything has made the server read the sheet.
  const double first = Milliseconds(get);
  const std::string guessed = ReadFileBytes(documentFile).value_or("");
  // A changed document is the proof that guesses were made and written.
  int code = status == 200 && guessed != unguessed ? 0 : 1;
  int stamp = 0;
  std::vector<double> cold, guess, warm;
  for (int i = 0; i < rounds; ++i) {
    Save(documentFile, unguessed);
    // Only the time differs from round to round, one second more each, while the bytes stay the
    // same; that is enough to have the sheet read again.
    fs::last_write_time(sheetFile,
                        fs::file_time_type(std::chrono::seconds(1'800'000'000 + ++stamp)));
    cold.push_back(Milliseconds(get));
    code |= status == 200 ? 0 : 1;
    // The document is restored but the sheet's time is left alone, which is the difference from
    // the cold GET.
    Save(documentFile, unguessed);
    guess.push_back(Milliseconds(get));
    // Nothing is restored here: this GET must find the document as the one before left it.
    warm.push_back(Milliseconds(get));
  }
  // Counted apart from the timed rounds, and in the same order: the first GET guesses, the second
  // finds the guessed document.
  Save(documentFile, unguessed);
  const size_t guessStatements = TraceStatements(get).size();
  const size_t warmStatements = TraceStatements(get).size();
  const auto report = [](const char* name, double ms) {
    std::printf("%-6s %8.1f ms, ratio to the %.0f ms goal %.2f (goal < 1)\n", name, ms, kGoalMs,
                ms / kGoalMs);
  };
  report("first", first);
  report("cold", Median(cold));
  report("guess", Median(guess));
  report("warm", Median(warm));
  std::printf("school database statements: guess %zu, warm %zu\n", guessStatements, warmStatements);
  std::printf("answer: %zu bytes%s\n", bytes,
              code == 0 ? "" : "  (a GET did not answer 200 or guessed nothing)");
  // The server stops first, so that no request can meet a folder half removed.
  server.Stop();
  fs::remove_all(root);
  return code;
}
