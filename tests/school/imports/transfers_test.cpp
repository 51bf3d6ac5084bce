/*
 * Checks the platform's transfer lists from reading to serving. The first tests call the document
 * functions directly: ReadPlatformLists takes the text apart, AcceptedTransfers picks the rows to
 * keep, and a document written to a file must read back equal. TransferRoutesTest then sends
 * requests to a module that has the transfer routes alone, where an import adds classes from a
 * student sheet or the school database and stores one JSON document that later requests read and
 * change. The sheet and saved lists are looked for in folders the fixture makes, so a test writes
 * them before the request that needs them.
 */
#include "school/imports/transfers_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "auth/server_auth.h"
#include "common/clock.h"
#include "common/files.h"
#include "common/json.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "http/route_table.h"
#include "http/school_module.h"
#include "school/imports/transfer_routes.h"
#include "support/module_harness.h"
#include "support/student_school.h"

namespace varenda::school {
namespace {

namespace fs = std::filesystem;

// Replaces a file that is already there. The stream is a temporary and closes at the end of its
// statement, so a call to Age right after sets a time that no late flush can overwrite.
void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Sets a file's time of writing, seconds after a fixed moment.
void Age(const fs::path& file, int seconds) {
  // The seconds count from the file clock's own epoch, which depends on the platform, so only the
  // order of two files' times means anything here.
  fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'800'000'000 + seconds)));
}

// A platform row of an incoming transfer (9 cells) and of an outgoing one (8 cells).
Json InRow(const std::string& number, const std::string& family, const std::string& level,
           const std::string& documentStatus, const std::string& decision) {
  // The school's name is padded with spaces so that the tests can see it trimmed. The last two
  // cells are the ones that decide whether a row is kept.
  return Json::array({number, family, "أحمد", "2012-04-01", level, " متوسطة الأمير ", "2026-02-01",
                      documentStatus, decision});
}
Json OutRow(const std::string& number, const std::string& family, const std::string& status) {
  return Json::array({number, family, "ياسين", "2011-01-01", "السنة الثالثة متوسط",
                      " ثانوية النور ", "2026-01-15", status});
}

// A student sheet row of 14 cells: the national number, the level, stream and section.
std::string SheetRow(const std::string& number, const std::string& level, const std::string& stream,
                     const std::string& section) {
  // Cells 0, 10, 11 and 12 carry the arguments; the other ten hold fillers such as "c5", so
  // reading a wrong column gives a visibly wrong class.
  std::string row = "<tr height=20>";
  for (int i = 0; i < 14; ++i) {
    std::string cell = "c" + std::to_string(i);
    if (i == 0)
      cell = number;
    if (i == 10)
      cell = level;
    if (i == 11)
      cell = stream;
    if (i == 12)
      cell = section;
    row += "<td class=xl65>" + cell + "</td>";
  }
  return row + "</tr>\n";
}

// The middle-school rows have their section in the stream's cell and leave the section cell empty:
// second year with "4" becomes 2م4. The secondary rows fill both. "12345" is there to be confused
// with the number 1234 of a student in the school database.
const std::string kSheet =
    "<html><body><table>" + SheetRow("200000000000000001", "السنة الثانية متوسط", "4", "") +
    SheetRow("200000000000000002", "السنة الأولى ثانوي", "جذع مشترك علوم و تكنولوجيا", "3") +
    SheetRow("12345", "السنة الثالثة متوسط", "1", "") +
    SheetRow("200000000000000003", "السنة الثالثة ثانوي", "رياضيات", "1") +
    "</table></body></html>";

// Of the five classes only ' 1 جم ع ت 3 ' is meant to fit the sheet's first-year secondary
// student; the others differ in level, section, stream or a trailing letter. Two students have an
// empty national number, which an empty transfer number must not match.
std::vector<std::string> TransferSchool() {
  return test::SchoolWithStudents({
      "INSERT INTO tblclasse (classe) VALUES ('3 ج م ع ت 3'), ('1 ج م ع ت 2'), ('1 ج م آ 3'), "
      "(' 1 جم ع ت 3 '), ('1 ج م ع ت 3 ب')",
      "INSERT INTO tbleleve ([اللقب], [الاسم], classe, id_national) VALUES "
      "('سعدي', 'ياسين', '1 متوسط 3', '300000000000000001'), "
      "('زروقي', 'أمين', '2 متوسط 1', '1234'), "
      "('قاسمي', 'ليلى', '4 متوسط 2', ''), "
      "('بوزيد', 'مريم', '3 ج م ع ت 2', '')",
  });
}

TEST(TransfersDocumentTest, BothShapesOfThePlatformsListsAreRead) {
  const Json in = Json::array({InRow("1", "a", "", "مقبول", "")});
  const Json out = Json::array({OutRow("2", "b", "مقبول")});
  // The answer is JSON text held in a string inside the capture, so it has to be parsed a second
  // time to reach "data".
  const auto capture = [](const Json& rows) {
    Json answer = {{"data", rows}, {"recordsTotal", rows.size()}};
    return Json{{"request", {{"url", "https://platform/transferts"}}},
                {"response", {{"content", Json::array({{{"content", answer.dump()}}})}}}};
  };
  // A capture is an array of more than three elements whose lists are at positions 1 (incoming)
  // and 3 (outgoing); the numbers around them are ignored. When both namings are present,
  // "incoming" wins over "incoming_accepted", and a value that is not a list, such as "x", reads
  // as an empty one.
  const struct {
    const char* Name;
    std::string Text;
    Json Incoming, Outgoing;
  } cases[] = {
      {"object", Json{{"incoming", in}, {"outgoing", out}}.dump(), in, out},
      {"object of a saved document",
       Json{{"incoming_accepted", in}, {"outgoing_accepted", out}}.dump(), in, out},
      {"the platform's names first",
       Json{{"incoming_accepted", out}, {"incoming", in}, {"outgoing", "x"}}.dump(), in,
       Json::array()},
      {"capture", Json::array({1, capture(in), 3, capture(out)}).dump(), in, out},
      {"capture with a byte-order mark",
       std::string(kUtf8Bom) + Json::array({1, capture(in), 3, capture(out), 5}).dump(), in, out},
      {"capture parts that do not fit",
       Json::array({1, Json{{"response", {{"content", "text"}}}}, 3,
                    Json{{"response", {{"content", Json::array({{{"content", "not json"}}})}}}}})
           .dump(),
       Json::array(), Json::array()},
      {"three elements are no capture", Json::array({1, capture(in), 3}).dump(), Json::array(),
       Json::array()},
  };
  // JSON that parses but holds no list still gives a result, with two empty lists. Only blank or
  // unparsable text, tried after this loop, gives no result at all.
  for (const auto& c : cases) {
    const std::optional<TPlatformLists> lists = ReadPlatformLists(c.Text);
    ASSERT_TRUE(lists) << c.Name;
    EXPECT_EQ(lists->Incoming, c.Incoming) << c.Name;
    EXPECT_EQ(lists->Outgoing, c.Outgoing) << c.Name;
  }
  for (const char* text : {"", " \r\n", "\xEF\xBB\xBF ", "{\"incoming\": [", "transfers"})
    EXPECT_FALSE(ReadPlatformLists(text)) << text;
}

TEST(TransfersDocumentTest, OnlyAcceptedRowsAreKeptAndObjectsAsTheyCame) {
  TPlatformLists lists;
  // An entry that is already an object is kept untouched, even with a refused decision and an
  // unknown key; the acceptance check applies to rows of cells.
  const Json kept = {{"matricule", "9"}, {"decision", "مرفوض"}, {"extra", 1}};
  // Either of the last two cells is enough: "decided" gets in by its decision and "documents" by
  // its document status. The row of 8 cells is dropped although it ends in an accepted status,
  // because an incoming row needs 9.
  lists.Incoming = Json::array({
      InRow("1", "decided", " السنة الثانية متوسط ", "ناقص", "مقبول ومفوج"),
      InRow("2", "documents", "", "مقبول", "قيد الدراسة"),
      InRow("3", "refused", "", "مرفوض", "مرفوض"),
      Json::array({"4", "short", "", "", "", "", "", "مقبول"}),  // 8 cells
      kept,
      "text",
  });
  // An outgoing row needs 8 cells, with the status in the last. In the row for 8 the number cell
  // becomes the text "8" and the null first name becomes an empty string.
  lists.Outgoing = Json::array({
      OutRow("5", "accepted", "مقبول"),
      OutRow("6", "waiting", "قيد الدراسة"),
      Json::array({"7", "short", "", "", "", "", "مقبول"}),  // 7 cells
      Json::array({8, "numbers", nullptr, "", "", "", "", "مقبول"}),
  });
  const std::optional<Json> document = AcceptedTransfers(lists, "2026-03-01 10:20:30");
  ASSERT_TRUE(document);
  EXPECT_EQ((*document)["last_sync"], "2026-03-01 10:20:30");
  const Json& incoming = (*document)[kIncomingKey];
  ASSERT_EQ(incoming.size(), 3u) << incoming.dump();
  EXPECT_EQ(incoming[0], (Json{{"matricule", "1"},
                               {"nom", "decided"},
                               {"prenom", "أحمد"},
                               {"birth_date", "2012-04-01"},
                               {"niveau", "السنة الثانية متوسط"},
                               {"original_school", "متوسطة الأمير"},
                               {"request_date", "2026-02-01"},
                               {"status_doc", "ناقص"},
                               {"decision", "مقبول ومفوج"}}));
  EXPECT_EQ(incoming[1]["nom"], "documents");
  EXPECT_EQ(incoming[2], kept);
  const Json& outgoing = (*document)[kOutgoingKey];
  ASSERT_EQ(outgoing.size(), 2u) << outgoing.dump();
  EXPECT_EQ(outgoing[0], (Json{{"matricule", "5"},
                               {"nom", "accepted"},
                               {"prenom", "ياسين"},
                               {"birth_date", "2011-01-01"},
                               {"niveau", "السنة الثالثة متوسط"},
                               {"destination_school", "ثانوية النور"},
                               {"request_date", "2026-01-15"},
                               {"status", "مقبول"}}));
  EXPECT_EQ(outgoing[1]["matricule"], "8");
  EXPECT_EQ(outgoing[1]["prenom"], "");

  // With nothing accepted in either list there is no document at all, rather than an empty one, so
  // a caller can tell that there is nothing to store.
  TPlatformLists none;
  none.Incoming = Json::array({InRow("3", "refused", "", "مرفوض", "مرفوض")});
  none.Outgoing = Json::array({OutRow("6", "waiting", "قيد الدراسة")});
  EXPECT_FALSE(AcceptedTransfers(none, "2026-03-01 10:20:30"));
  EXPECT_FALSE(AcceptedTransfers(TPlatformLists{}, "2026-03-01 10:20:30"));
}

TEST(TransfersDocumentTest, TheDocumentIsWrittenAsAsciiAndReadBack) {
  test::TTempDir dir;
  const fs::path file = dir / kTransfersFileName;
  Json document = DefaultTransfersDocument();
  document[kIncomingKey].push_back({{"nom", "بن علي\t\x01"}, {"prenom", "😀"}});
  std::string error;
  ASSERT_TRUE(WriteTransfersDocument(file, document, error)) << error;
  const std::string bytes = ReadFileBytes(file).value_or("");
  ASSERT_TRUE(StartsWith(bytes, kUtf8Bom));
  // The lower bound also rules out line breaks, so the document is one line of printable ASCII
  // after the byte-order mark.
  for (unsigned char c : bytes.substr(kUtf8Bom.size()))
    ASSERT_TRUE(c >= 32 && c < 128) << int(c);
  EXPECT_TRUE(Contains(bytes, R"(\u0628\u0646 \u0639\u0644\u064A\t\u0001)")) << bytes;
  EXPECT_EQ(ReadTransfersDocument(file), document);

  EXPECT_FALSE(ReadTransfersDocument(dir / "missing.json"));
  fs::create_directory(dir / "folder.json");
  EXPECT_FALSE(ReadTransfersDocument(dir / "folder.json"));
  Write(dir / "broken.json", "{\"last_sync\": ");
  EXPECT_FALSE(ReadTransfersDocument(dir / "broken.json"));
  // Reading checks only that the text is JSON, so a list comes back as a list. Whoever needs an
  // object has to check the shape, as the update-class route does when it answers "Corrupt
  // transfers_data.json".
  Write(dir / "list.json", "\xEF\xBB\xBF[1]");
  EXPECT_EQ(ReadTransfersDocument(dir / "list.json"), Json::array({1}));
}

class TransferRoutesTest : public ::testing::Test {
 protected:
  // The clock is fixed because last_sync is compared as exact text. Build comes last, since it
  // hands the harness's clock and database to the routes.
  TransferRoutesTest() : FHarness(TransferSchool()) {
    fs::create_directories(Downloads());
    fs::create_directories(Desktop());
    FHarness.Clock->Set(TDateTime::FromParts(2026, 3, 1, 10, 20, 30));
    Build(FHarness.DataDir());
  }
  fs::path Downloads() const { return FHarness.Dir() / "home" / "Downloads"; }
  fs::path Desktop() const { return FHarness.Dir() / "home" / "Desktop"; }
  fs::path DocumentFile() const { return FDataDir / kTransfersFileName; }

  // A module with the transfer routes alone, on the data folder given.
  void Build(const fs::path& dataDir, const fs::path& copyDir = {}) {
    // May be called again in a test to move to another data or copy folder. FDataDir changes with
    // it, so DocumentFile and Stored follow the module in use. An empty copyDir means no copy.
    FDataDir = dataDir;
    http::TRouteTable table;
    // The folders come from a callback in place of the machine's real ones, so a test cannot pick
    // up a file from the user's own Downloads.
    AddTransferRoutes(table, {dataDir, FHarness.ExeDir(), *FHarness.SchoolDb, *FHarness.Clock,
                              [this] {
                                platform::TDownloadPlaces places;
                                places.Folders = {Downloads(), Desktop()};
                                return places;
                              },
                              copyDir});
    http::TModuleOptions options;
    // Tokens are resolved by the harness's own Auth, which is why its admin and user tokens work
    // on this separate module.
    options.ResolveCaller = [this](const std::string& token) {
      return FHarness.Auth->ResolveCaller(token);
    };
    FModule = std::make_unique<http::TSchoolModule>(std::move(options), std::move(table));
  }

  enum class TWho { Nobody, User, Admin };
  http::TResponse Call(const std::string& method, const std::string& path,
                       const std::string& body = "", TWho who = TWho::Admin) {
    http::TRequest request;
    request.Method = method;
    request.Path = path;
    request.Body = body;
    request.RemoteAddress = "127.0.0.1";
    if (who != TWho::Nobody)
      request.Headers["Authorization"] =
          "Bearer " + (who == TWho::Admin ? FHarness.AdminToken() : FHarness.UserToken());
    http::TResponse response;
    FModule->ProcessRequest(request, response);
    // A response may carry its body in blocks. They are joined into Body here so that the tests
    // can read one field whichever way the route answered.
    if (response.BodyBlocks) {
      response.Body = response.BodyBlocks->Join();
      response.BodyBlocks.reset();
    }
    return response;
  }
  // A body that is not JSON becomes a JSON string holding the text, so a failed comparison prints
  // what the server really sent.
  Json Answer(const http::TResponse& response) {
    return ParseJson(response.Body).value_or(Json("not json: " + response.Body));
  }
  // The status is dropped here. Tests that care about it use Call and Answer themselves.
  Json Sync(const Json& body) { return Answer(Call("POST", "/api/transfers/sync", body.dump())); }
  Json Get() { return Answer(Call("GET", "/api/transfers", "", TWho::User)); }
  std::string Stored() const { return ReadFileBytes(DocumentFile()).value_or("<none>"); }
  // The class of the transfer with that number in the list, "<none>" without one.
  static std::string ClassOf(const Json& document, const char* list, const std::string& number) {
    for (const Json& entry : document.at(list)) {
      if (entry.value("matricule", "") == number)
        return entry.value(kClassKey, "<none>");
    }
    return "<missing>";
  }

  // Declared before FModule and so destroyed after it: the module's callbacks reach into the
  // harness.
  test::TModuleHarness FHarness;
  fs::path FDataDir;
  std::unique_ptr<http::TSchoolModule> FModule;
};

TEST_F(TransferRoutesTest, TheDocumentNeedsALoginAndTheChangesTheirRoles) {
  EXPECT_EQ(Call("GET", "/api/transfers", "", TWho::Nobody).Status, 401);
  const http::TResponse r = Call("GET", "/api/transfers", "", TWho::User);
  ASSERT_EQ(r.Status, 200) << r.Body;
  EXPECT_EQ(r.Body, R"({"last_sync":"","incoming_accepted":[],"outgoing_accepted":[]})");
  // An empty object imports nothing, so sync answers 200 without changing the document. For
  // update-class the same body would be a 400 from an admin, so the 403 shows that the role is
  // checked before the body.
  const struct {
    const char* Method;
    const char* Path;
    TWho Who;
    int Status;
  } cases[] = {
      {"POST", "/api/transfers/sync", TWho::Nobody, 401},
      {"POST", "/api/transfers/load-local", TWho::Nobody, 401},
      {"POST", "/api/transfers/sync", TWho::User, 200},
      {"POST", "/api/transfers/load-local", TWho::User, 200},
      {"POST", "/api/transfers/update-class", TWho::User, 403},
      {"GET", "/api/students/comparison-cache", TWho::User, 403},
      {"POST", "/api/students/comparison-cache", TWho::User, 403},
      {"POST", "/api/students/comparison-cache/clear", TWho::User, 403},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Call(c.Method, c.Path, "{}", c.Who).Status, c.Status) << c.Method << " " << c.Path;
}

TEST_F(TransferRoutesTest, AnImportKeepsTheAcceptedTransfersWithTheirClasses) {
  Write(Downloads() / "eleve.xls", kSheet);
  // Four of the five incoming rows and one of the two outgoing rows are accepted. Number ...003
  // has an empty document status and gets in by its decision alone.
  const Json body = {
      {"incoming",
       Json::array({
           InRow("200000000000000001", "middle", "السنة الثانية متوسط", "مقبول", "مقبول ومفوج"),
           InRow("200000000000000002", "secondary", "", "مقبول", "مقبول ومفوج"),
           InRow("200000000000000003", "made name", "", "", "مقبول ومفوج"),
           InRow("200000000000000009", "waiting", "", "مقبول", "مقبول ومفوج - في انتظار التفويج"),
           InRow("200000000000000010", "refused", "", "مرفوض", "مرفوض"),
       })},
      {"outgoing", Json::array({
                       OutRow("300000000000000001", "سعدي", "مقبول"),
                       OutRow("300000000000000002", "pending", "قيد الدراسة"),
                   })},
  };
  const Json answer = Sync(body);
  ASSERT_TRUE(answer.is_object()) << answer;
  EXPECT_EQ(answer["last_sync"], "2026-03-01 10:20:30");
  ASSERT_EQ(answer[kIncomingKey].size(), 4u) << answer;
  ASSERT_EQ(answer[kOutgoingKey].size(), 1u) << answer;
  EXPECT_EQ(ClassOf(answer, kIncomingKey, "200000000000000001"), "2م4");
  // Taken from the school's own class table, where it is stored with spaces around it. The class
  // of the next student, 3 ر 1, is not in that table, so its name is built from level, stream and
  // section.
  EXPECT_EQ(ClassOf(answer, kIncomingKey, "200000000000000002"), "1 جم ع ت 3");
  EXPECT_EQ(ClassOf(answer, kIncomingKey, "200000000000000003"), "3 ر 1");
  EXPECT_EQ(ClassOf(answer, kIncomingKey, "200000000000000009"), "<none>");
  // Not in the sheet: the school database's class, shortened.
  EXPECT_EQ(ClassOf(answer, kOutgoingKey, "300000000000000001"), "1م3");

  const std::string stored = Stored();
  ASSERT_TRUE(StartsWith(stored, kUtf8Bom)) << stored;
  // The loop variable has to be unsigned: where plain char is signed, bytes above 127 are negative
  // and would pass the check.
  for (unsigned char c : stored.substr(kUtf8Bom.size()))
    ASSERT_LT(c, 128) << stored;
  EXPECT_EQ(ParseJson(stored), answer);
  EXPECT_EQ(Get(), answer);
  EXPECT_EQ(Stored(), stored);  // nothing new to guess, nothing written
}

TEST_F(TransferRoutesTest, ACaptureOfThePlatformsAnswersIsImported) {
  const auto capture = [](const Json& rows) {
    // The request part is left out and the elements around the captures are empty objects, so the
    // import depends only on the responses at positions 1 and 3.
    return Json{
        {"response", {{"content", Json::array({{{"content", Json{{"data", rows}}.dump()}}})}}}};
  };
  const Json body = Json::array(
      {Json::object(),
       capture(Json::array({InRow("200000000000000099", "in", "", "مقبول", "مقبول")})),
       Json::object(), capture(Json::array({OutRow("300000000000000001", "سعدي", "مقبول")}))});
  const Json answer = Sync(body);
  ASSERT_EQ(answer[kIncomingKey].size(), 1u) << answer;
  EXPECT_EQ(answer[kIncomingKey][0]["nom"], "in");
  EXPECT_EQ(ClassOf(answer, kOutgoingKey, "300000000000000001"), "1م3");
}

TEST_F(TransferRoutesTest, AnImportWithNothingAcceptedLeavesTheDocumentAsItWas) {
  Sync({{"outgoing", Json::array({OutRow("300000000000000001", "سعدي", "مقبول")})}});
  const std::string stored = Stored();
  ASSERT_NE(stored, "<none>");
  const Json current = Get();
  // Moves the clock on, so that a document written again would show a new last_sync and differ
  // from the stored bytes.
  FHarness.Clock->Set(TDateTime::FromParts(2026, 3, 2));
  // Blank text, broken JSON, wrong shapes and lists without an accepted row are treated alike:
  // status 200 with the current document as the answer.
  for (const std::string& body : {
           std::string(""),
           std::string("  \n"),
           std::string("not json"),
           std::string("[1, 2]"),
           std::string(R"({"incoming": "x"})"),
           std::string(R"([{}, {}, {}, {}])"),
           Json{{"incoming", Json::array({InRow("1", "refused", "", "مرفوض", "مرفوض")})},
                {"outgoing", Json::array({OutRow("2", "pending", "قيد الدراسة")})}}
               .dump(),
       }) {
    const http::TResponse r = Call("POST", "/api/transfers/sync", body);
    EXPECT_EQ(r.Status, 200) << body;
    EXPECT_EQ(Answer(r), current) << body;
    EXPECT_EQ(Stored(), stored) << body;
  }
}

TEST_F(TransferRoutesTest, LoadLocalImportsTheNewestSavedListOfAnyFolder) {
  const auto list = [](const std::string& number) {
    return Json{{"outgoing", Json::array({OutRow(number, "x", "مقبول")})}}.dump();
  };
  Write(Downloads() / "transfers_data (1).json", list("1"));
  Write(Desktop() / "HttpData_2026.JSON", list("2"));
  Write(Downloads() / "notes.json", list("3"));
  Write(Downloads() / "transfert.json.bak", list("4"));
  fs::create_directories(Downloads() / "transfert-folder.json");
  // The files that must be passed over are newer than the ones that fit. The right answer is the
  // list at 20 seconds; wrongly accepting the notes, the .bak file or the folder would pick
  // something later. Its upper-case extension must not matter.
  Age(Downloads() / "transfers_data (1).json", 10);
  Age(Desktop() / "HttpData_2026.JSON", 20);
  Age(Downloads() / "notes.json", 30);
  Age(Downloads() / "transfert.json.bak", 40);
  Age(Downloads() / "transfert-folder.json", 50);
  const http::TResponse r = Call("POST", "/api/transfers/load-local", "", TWho::User);
  ASSERT_EQ(r.Status, 200) << r.Body;
  const Json answer = Answer(r);
  ASSERT_EQ(answer[kOutgoingKey].size(), 1u) << answer;
  EXPECT_EQ(answer[kOutgoingKey][0]["matricule"], "2");
  EXPECT_EQ(Get(), answer);

  // A newer file that is not a list of the platform changes nothing.
  Write(Downloads() / "transfert_2.json", "\xEF\xBB\xBF{\"outgoing\": [");
  Age(Downloads() / "transfert_2.json", 60);
  EXPECT_EQ(Answer(Call("POST", "/api/transfers/load-local")), answer);
  // One with a byte-order mark is read.
  Write(Downloads() / "transfert_3.json", std::string(kUtf8Bom) + list("5"));
  Age(Downloads() / "transfert_3.json", 70);
  EXPECT_EQ(Answer(Call("POST", "/api/transfers/load-local"))[kOutgoingKey][0]["matricule"], "5");
}

TEST_F(TransferRoutesTest, ANumberMatchesOnlyAWholeCellAndNoNumberSkipsTheNumberLookUps) {
  Write(Downloads() / "eleve.xls", kSheet);
  Json nameOnly = {{"matricule", ""}, {"nom", "قاسمي"}, {"prenom", "ليلى"}};
  // Family and first name are exchanged, and the look-up by name is expected to find the same
  // student.
  Json swapped = {{"matricule", " "}, {"nom", "ليلى"}, {"prenom", "قاسمي"}};
  Json unknown = {{"matricule", ""}, {"nom", "مجهول"}, {"prenom", "مجهول"}};
  // The row for 1234 has the first name ياسين while the database has أمين, so only the number can
  // find that student. The other three are objects without a status, which are kept as they came
  // and have nothing but their names to go by.
  const Json answer = Sync({{"outgoing", Json::array({
                                             OutRow("1234", "زروقي", "مقبول"),
                                             nameOnly,
                                             swapped,
                                             unknown,
                                         })}});
  const Json& outgoing = answer[kOutgoingKey];
  ASSERT_EQ(outgoing.size(), 4u) << answer;
  // The sheet's "12345" is another student: the school database knows "1234".
  EXPECT_EQ(outgoing[0].value(kClassKey, "<none>"), "2م1");
  EXPECT_EQ(outgoing[1].value(kClassKey, "<none>"), "4م2");
  EXPECT_EQ(outgoing[2].value(kClassKey, "<none>"), "4م2");
  // Not the class of the first student whose national number was never filled in.
  EXPECT_EQ(outgoing[3].value(kClassKey, "<none>"), "<none>");
}

TEST_F(TransferRoutesTest, AStudentSheetThatChangesIsReadAgain) {
  Write(Downloads() / "eleve.xls", SheetRow("200000000000000050", "السنة الأولى متوسط", "2", ""));
  // The time is set by hand because two writes in quick succession could get the same one, and the
  // change of sheet might then not be noticed.
  Age(Downloads() / "eleve.xls", 10);
  const Json body = {
      {"incoming", Json::array({InRow("200000000000000050", "a", "", "مقبول", "مقبول ومفوج")})}};
  EXPECT_EQ(ClassOf(Sync(body), kIncomingKey, "200000000000000050"), "1م2");
  // A class removed by hand in the file is guessed again from the new sheet.
  Write(Downloads() / "eleve.xls", SheetRow("200000000000000050", "السنة الرابعة متوسط", "1", ""));
  Age(Downloads() / "eleve.xls", 20);
  Json document = *ParseJson(Stored());
  // A stored class is not guessed again, so it has to be taken out before the next request can
  // show what the new sheet gives.
  document[kIncomingKey][0].erase(kClassKey);
  std::string error;
  ASSERT_TRUE(WriteTransfersDocument(DocumentFile(), document, error)) << error;
  EXPECT_EQ(ClassOf(Get(), kIncomingKey, "200000000000000050"), "4م1");
}

TEST_F(TransferRoutesTest, AClassSetByHandSurvivesTheNextGuess) {
  Write(Downloads() / "eleve.xls", kSheet);
  // Only ...001 is in the sheet and gets a guessed class. ...008 is accepted but not placed, and
  // ...009 stands in both lists, to show which entry a change goes to.
  Sync({{"incoming",
         Json::array({InRow("200000000000000001", "placed", "", "مقبول", "مقبول ومفوج"),
                      InRow("200000000000000008", "unplaced", "", "مقبول", "مقبول"),
                      InRow("200000000000000009", "both lists", "", "مقبول", "مقبول ومفوج")})},
        {"outgoing", Json::array({OutRow("200000000000000009", "leaving", "مقبول")})}});
  // Makes sure there is a guess to replace; otherwise the first change below would only fill an
  // empty place.
  ASSERT_EQ(ClassOf(Get(), kIncomingKey, "200000000000000001"), "2م4");
  const struct {
    const char* Number;
    const char* Class;
  } changes[] = {
      {"200000000000000001", " 3م3 "},  // replaces the guess
      {"200000000000000008", "1م1"},    // a student the platform has not placed yet
      {" 200000000000000009", "4م4"},   // in both lists: the outgoing one is changed
  };
  for (const auto& c : changes) {
    const http::TResponse r = Call("POST", "/api/transfers/update-class",
                                   Json{{"matricule", c.Number}, {"classe", c.Class}}.dump());
    ASSERT_EQ(r.Status, 200) << r.Body;
    // The answer repeats the number and class as trimmed, so the padded inputs come back without
    // their spaces.
    EXPECT_EQ(Answer(r), (Json{{"status", "ok"},
                               {"message", "تم حفظ وتحديث الفوج التربوي بنجاح"},
                               {"matricule", Trim(c.Number)},
                               {"classe", Trim(c.Class)}}));
  }
  // Asked twice because reading the document may also guess classes and save them; the second
  // answer shows that the first request did not undo a class set by hand.
  for (int i = 0; i < 2; ++i) {
    const Json document = Get();
    EXPECT_EQ(ClassOf(document, kIncomingKey, "200000000000000001"), "3م3");
    EXPECT_EQ(ClassOf(document, kIncomingKey, "200000000000000008"), "1م1");
    EXPECT_EQ(ClassOf(document, kOutgoingKey, "200000000000000009"), "4م4");
    EXPECT_EQ(ClassOf(document, kIncomingKey, "200000000000000009"), "<none>");
  }
  const Json stored = *ParseJson(Stored());
  // The mark that tells a class set by hand from a guess is the text "1", not a boolean. The
  // incoming entry of ...009 has none, since the outgoing one was changed.
  EXPECT_EQ(stored[kIncomingKey][1][kManualClassKey], "1");
  EXPECT_FALSE(stored[kIncomingKey][2].contains(kManualClassKey));

  // The platform's next lists keep what the office decided.
  Sync({{"incoming",
         Json::array({InRow("200000000000000001", "placed", "", "مقبول", "مقبول ومفوج"),
                      InRow("200000000000000008", "unplaced", "", "مقبول", "مقبول")})},
        {"outgoing", Json::array({OutRow("200000000000000009", "leaving", "مقبول")})}});
  // The new rows bring no class of their own, so the classes can only have been carried over from
  // the stored document by number. For ...001 the sheet would still give 2م4, and the office's 3م3
  // has to win.
  const Json again = Get();
  EXPECT_EQ(ClassOf(again, kIncomingKey, "200000000000000001"), "3م3");
  EXPECT_EQ(ClassOf(again, kIncomingKey, "200000000000000008"), "1م1");
  EXPECT_EQ(ClassOf(again, kOutgoingKey, "200000000000000009"), "4م4");
}

TEST_F(TransferRoutesTest, UpdateClassRefusesWhatItCannotDo) {
  // Joins status and error text, so one comparison covers both.
  const auto update = [this](const std::string& body) {
    const http::TResponse r = Call("POST", "/api/transfers/update-class", body);
    return std::to_string(r.Status) + " " + Answer(r).value("error", "");
  };
  const std::string good = R"({"matricule": "5", "classe": "1م1"})";
  EXPECT_EQ(update(good), "404 transfers_data.json not found");
  // There is still no document at this point, yet these bodies get 400 and not 404: the body is
  // checked before the file is looked for.
  const struct {
    const char* Body;
    const char* Answer;
  } cases[] = {
      {"", "400 Empty request body"},
      {" \n", "400 Empty request body"},
      {"[1]", "400 Invalid JSON body"},
      {"matricule=5", "400 Invalid JSON body"},
      {R"({"classe": "1م1"})", "400 matricule is required"},
      {R"({"matricule": "  "})", "400 matricule is required"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(update(c.Body), c.Answer) << c.Body;
  // "[]" and "\"text\"" are valid JSON but not objects, and count as corrupt just like the text
  // that breaks off.
  for (const char* corrupt : {"[]", "{\"last_sync\": ", "\"text\""}) {
    Write(DocumentFile(), corrupt);
    EXPECT_EQ(update(good), "500 Corrupt transfers_data.json") << corrupt;
  }
  // The import replaces the corrupt document left by the loop. Now the document is sound and only
  // the number 5 is unknown, which gives the other 404.
  Sync({{"outgoing", Json::array({OutRow("6", "x", "مقبول")})}});
  EXPECT_EQ(update(good), "404 Student not found in transfers list");
}

TEST_F(TransferRoutesTest, TheComparisonIsKeptUntilCleared) {
  const auto get = [this] { return Call("GET", "/api/students/comparison-cache"); };
  EXPECT_EQ(get().Body, R"({"status":"none"})");
  EXPECT_EQ(Call("POST", "/api/students/comparison-cache", " \r\n").Status, 400);
  // The spaces after the colons and commas would be lost if the text were parsed and written anew,
  // so the comparisons below show that it is kept byte for byte behind the byte-order mark and
  // served without that mark.
  const std::string text = R"({"rows": [{"name": "سارة"}], "when": "اليوم"})";
  const http::TResponse saved = Call("POST", "/api/students/comparison-cache", text);
  ASSERT_EQ(saved.Status, 200) << saved.Body;
  EXPECT_EQ(Answer(saved), (Json{{"success", true}, {"status", "ok"}}));
  EXPECT_EQ(ReadFileBytes(FDataDir / kComparisonFileName), std::string(kUtf8Bom) + text);
  const http::TResponse read = get();
  EXPECT_EQ(read.Status, 200);
  EXPECT_EQ(read.Body, text);
  EXPECT_EQ(read.Headers.at("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(Call("POST", "/api/students/comparison-cache/clear").Status, 200);
  EXPECT_FALSE(FileExists(FDataDir / kComparisonFileName));
  EXPECT_EQ(get().Body, R"({"status":"none"})");
  // A file with nothing but the mark and white space counts as no comparison.
  Write(FDataDir / kComparisonFileName, std::string(kUtf8Bom) + " \n");
  EXPECT_EQ(get().Body, R"({"status":"none"})");
  EXPECT_EQ(Call("POST", "/api/students/comparison-cache/clear").Status, 200);
}

TEST_F(TransferRoutesTest, TheComparisonIsCopiedToAnExistingCopyFolder) {
  const fs::path copy = FHarness.Dir() / "CoreServer";
  Build(FHarness.DataDir(), copy);
  const std::string text = R"({"n": 1})";
  ASSERT_EQ(Call("POST", "/api/students/comparison-cache", text).Status, 200);
  EXPECT_FALSE(fs::exists(copy));  // a missing copy folder is not made

  fs::create_directories(copy);
  ASSERT_EQ(Call("POST", "/api/students/comparison-cache", text).Status, 200);
  EXPECT_EQ(ReadFileBytes(copy / kComparisonFileName), std::string(kUtf8Bom) + text);
  // With the main file gone, the comparison is served from the copy. Clearing must then succeed
  // although only the copy is left, and must remove it, or the old comparison would come back on
  // the next read.
  fs::remove(FDataDir / kComparisonFileName);
  EXPECT_EQ(Call("GET", "/api/students/comparison-cache").Body, text);
  ASSERT_EQ(Call("POST", "/api/students/comparison-cache/clear").Status, 200);
  EXPECT_FALSE(fs::exists(copy / kComparisonFileName));

  // The data folder itself is not a copy of itself.
  Build(FHarness.DataDir(), FHarness.DataDir() / ".");
  // The added "." gives the same folder another spelling, so comparing the two paths as plain text
  // would not show that they are equal.
  ASSERT_EQ(Call("POST", "/api/students/comparison-cache", text).Status, 200);
  ASSERT_EQ(Call("POST", "/api/students/comparison-cache/clear").Status, 200);
  EXPECT_EQ(Call("GET", "/api/students/comparison-cache").Body, R"({"status":"none"})");
}

TEST_F(TransferRoutesTest, AWriteThatFailsIsReported) {
  // A folder where the file should be: it cannot be written over.
  fs::create_directory(FDataDir / kComparisonFileName);
  const http::TResponse comparison = Call("POST", "/api/students/comparison-cache", "{}");
  EXPECT_EQ(comparison.Status, 500) << comparison.Body;
  // Only the beginning is compared, because the rest of the message varies with the cause.
  EXPECT_TRUE(
      StartsWith(Answer(comparison).value("error", ""), "Failed to save last_comparison.json: "))
      << comparison.Body;

  // The tests may run with every permission, so the document is put where it can be read but
  // nothing can be made beside it: its path is as long as the system allows, and the name of the
  // temporary file of a write would be longer.
  fs::path deep = FHarness.Dir() / "deep";
  // The longest folder path that leaves room for a separator and the file name within 4095 bytes.
  // With a name of 19 bytes that is 4095 - 1 - 19 = 4075.
  const size_t limit = 4095 - 1 - std::string(kTransfersFileName).size();
  // Each round adds 201 bytes, a separator and 200 letters, and stops with 50 to 250 bytes left.
  // From a path of 60 bytes, 4015 remain; 19 rounds leave 196, and the last folder gets 195
  // letters. Its name has at most 249, below the usual limit of 255 for one name.
  while (limit - deep.native().size() > 250)
    deep /= std::string(200, 'd');
  deep /= std::string(limit - deep.native().size() - 1, 'e');
  fs::create_directories(deep);
  // One byte less would leave room the test must not give, and one more would make the document
  // itself unreachable.
  ASSERT_EQ((deep / kTransfersFileName).native().size(), 4095u);
  Build(deep);
  Json document = DefaultTransfersDocument();
  document[kIncomingKey].push_back({{"matricule", "5"}, {"decision", "مقبول"}});
  // Written directly, because WriteTransfersDocument would fail here just as the route has to.
  std::ofstream(DocumentFile(), std::ios::binary) << WriteJson(document);
  // Proves that the document can be read at this path, so the 500 below comes from saving. The
  // student has no class to be guessed, and the answer equals the file's content.
  ASSERT_EQ(Get(), document);
  const http::TResponse update =
      Call("POST", "/api/transfers/update-class", R"({"matricule": "5", "classe": "1م1"})");
  EXPECT_EQ(update.Status, 500) << update.Body;
  EXPECT_TRUE(StartsWith(Answer(update).value("error", ""), "Failed to save transfers_data.json: "))
      << update.Body;
  // After the failed save the old document is still whole and the new class does not appear in it.
  EXPECT_EQ(Get(), document);
}

}  // namespace
}  // namespace varenda::school
