/*
 * Finds a student export saved by a browser, reads it and returns it as UTF-8 HTML. A read request
 * searches the download folders for the newest fitting name, or takes a path given in the body,
 * then follows a frame to its page and decodes the text. An upload writes the same kind of file,
 * so that the next read picks it up. The fixture points every folder inside the harness directory
 * and sends requests through a real route table and module.
 */
#include "school/imports/platform_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "auth/server_auth.h"
#include "common/files.h"
#include "common/json.h"
#include "http/route_table.h"
#include "http/school_module.h"
#include "school/imports/import_routes.h"
#include "support/module_harness.h"

namespace varenda::school {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  // Binary mode keeps the bytes as given, which the tests on encodings and on exact file contents
  // need.
  std::ofstream(file, std::ios::binary) << bytes;
}

// Sets a file's time of writing, seconds after a fixed moment.
void Age(const fs::path& file, int seconds) {
  // Files written one after another can get the same time, so the order is set by hand. Only the
  // differences count, since the starting point of this clock varies between platforms.
  fs::last_write_time(file, fs::file_time_type(std::chrono::seconds(1'800'000'000 + seconds)));
}

const std::string kFrame =
    R"(<html><frameset><frame src="eleve_files/sheet001.htm"></frameset></html>)";
const std::string kPage = "<table><tr><td>بن علي</td></tr></table>";

class PlatformFileTest : public ::testing::Test {
 protected:
  PlatformFileTest() {
    fs::create_directories(Downloads());
    fs::create_directories(Desktop());
  }
  fs::path Downloads() const { return FHarness.Dir() / "home" / "Downloads"; }
  fs::path Desktop() const { return FHarness.Dir() / "home" / "Desktop"; }

  http::TResponse Post(const std::string& path, const std::string& body, bool admin = true) {
    // The table and module are built for each call and keep nothing between requests, so what a
    // later request finds must have come from the disk.
    http::TRouteTable table;
    AddImportRoutes(table, {FHarness.ExeDir(),
                            [this] {
                              platform::TDownloadPlaces places;
                              places.Folders = {Downloads(), Desktop()};
                              // Most tests do not create this file, so a missing preferences file
                              // must leave the search of the other folders working.
                              places.BrowserPreferences = {FHarness.Dir() / "home" / "Preferences"};
                              return places;
                            },
                            [this] { return Downloads(); }});
    http::TModuleOptions options;
    options.ResolveCaller = [this](const std::string& token) {
      return FHarness.Auth->ResolveCaller(token);
    };
    const http::TSchoolModule module(std::move(options), std::move(table));
    http::TRequest request;
    request.Method = "POST";
    request.Path = path;
    request.Body = body;
    request.Headers["Authorization"] =
        "Bearer " + (admin ? FHarness.AdminToken() : FHarness.UserToken());
    http::TResponse response;
    module.ProcessRequest(request, response);
    return response;
  }
  Json Answer(const http::TResponse& response) { return ParseJson(response.Body).value_or(Json()); }

  test::TModuleHarness FHarness;
};

TEST_F(PlatformFileTest, TheNewestExportIsReadWhicheverFolderItIsIn) {
  Write(Downloads() / "eleve.xls", "<table>older</table>");
  Write(Desktop() / "ELEVE (2).XLS", "<table>newer</table>");
  // This one gets the latest time of the three, so choosing by time before checking the name would
  // return it.
  Write(Downloads() / "notes.xls", "<table>not an export</table>");
  fs::create_directories(Downloads() / "eleve_folder.xls");  // a folder, never read
  Age(Downloads() / "eleve.xls", 10);
  Age(Desktop() / "ELEVE (2).XLS", 20);
  Age(Downloads() / "notes.xls", 30);
  const http::TResponse r = Post("/api/students/read-platform-file", "{}");
  ASSERT_EQ(r.Status, 200) << r.Body;
  const Json answer = Answer(r);
  EXPECT_EQ(answer["status"], "ok");
  EXPECT_EQ(answer["filename"], "ELEVE (2).XLS");
  EXPECT_EQ(answer["html"], "<table>newer</table>");
}

TEST_F(PlatformFileTest, AFrameIsReadThroughItsPageInsideItsOwnFolder) {
  const struct {
    const char* Name;
    std::string Frame;
    bool PageExists;
    std::string Expected;
  } cases[] = {
      {"forward slashes and a sub-folder", kFrame, true, kPage},
      {"backslashes", ReplaceAll(kFrame, "/", "\\"), true, kPage},
      {"the page is missing", kFrame, false, kFrame},
      {"a reference out of the folder", R"(<frame src='../secret/sheet001.htm'>)", true,
       R"(<frame src='../secret/sheet001.htm'>)"},
      {"an absolute reference", R"(<frame src="/etc/sheet001.htm">)", true,
       R"(<frame src="/etc/sheet001.htm">)"},
  };
  for (const auto& c : cases) {
    // Clearing the folder removes the page of the case before, without which the case of the
    // missing page would find it.
    fs::remove_all(Downloads());
    Write(Downloads() / "eleve.xls", c.Frame);
    if (c.PageExists) {
      Write(Downloads() / "eleve_files" / "sheet001.htm", kPage);
      // The page outside the folder really exists, at the place that "../secret/sheet001.htm"
      // leads to from Downloads. Getting the frame back therefore shows that the reference was
      // refused, not that nothing was there.
      Write(FHarness.Dir() / "home" / "secret" / "sheet001.htm", "<table>secret</table>");
    }
    const http::TResponse r = Post("/api/students/read-platform-file", "{}");
    ASSERT_EQ(r.Status, 200) << c.Name << ": " << r.Body;
    // When the page cannot be used, the frame's own text is returned with status 200, so the
    // caller gets the export's HTML and no error.
    EXPECT_EQ(Answer(r)["html"], c.Expected) << c.Name;
  }
}

TEST_F(PlatformFileTest, AnExportInTheArabicCodePageIsDecoded) {
  // "علي" in Windows-1256, which is not UTF-8.
  Write(Downloads() / "eleve.xls", "<td>\xDA\xE1\xED</td>");
  // The reply is JSON, which must be UTF-8, so the bytes cannot be passed on as they are.
  const http::TResponse r = Post("/api/students/read-platform-file", "{}");
  ASSERT_EQ(r.Status, 200) << r.Body;
  EXPECT_EQ(Answer(r)["html"], "<td>علي</td>");
}

TEST_F(PlatformFileTest, AChosenFileIsReadOnlyWhenItIsAnExport) {
  // The folder is not among those searched, so only the given path can lead here. The name would
  // not pass the search either: a chosen file follows a looser rule that admits .htm.
  const fs::path chosen = FHarness.Dir() / "elsewhere" / "liste.htm";
  Write(chosen, "<table>chosen</table>");
  Write(FHarness.Dir() / "elsewhere" / "config.json", "{}");
  const struct {
    std::string Path;
    int Status;
  } cases[] = {
      {"\"" + chosen.string() + "\"", 200},
      {"liste.htm", 404},                                              // no folder part
      {(FHarness.Dir() / "elsewhere" / "config.json").string(), 404},  // not an export
      {(FHarness.Dir() / "elsewhere").string() + "/missing.xls", 404},
      {(FHarness.Dir() / "elsewhere").string(), 404},  // a folder
  };
  // The first path is wrapped in quotes, which have to be removed before the file is looked up.
  // The refusals share status 404, so a file of the wrong kind gets the same status as a missing
  // one.
  for (const auto& c : cases) {
    Json body = Json::object();
    body["path"] = c.Path;
    const http::TResponse r = Post("/api/students/read-platform-file", body.dump());
    EXPECT_EQ(r.Status, c.Status) << c.Path << ": " << r.Body;
    if (c.Status == 200)
      EXPECT_EQ(Answer(r)["html"], "<table>chosen</table>");
  }
}

TEST_F(PlatformFileTest, BadRequestsAreRefused) {
  const struct {
    std::string Path, Body;
    int Status;
  } cases[] = {
      {"/api/students/read-platform-file", " ", 400},
      {"/api/students/read-platform-file", "[1]", 400},
      {"/api/students/read-platform-file", "not json", 400},
      {"/api/students/upload-platform-data", "", 400},
      {"/api/students/upload-platform-data", R"({"html": "  "})", 400},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Post(c.Path, c.Body).Status, c.Status) << c.Path << " " << c.Body;
  // The body is the one the reading tests send, so the refusal comes from the caller's rights.
  EXPECT_EQ(Post("/api/students/read-platform-file", "{}", false).Status, 403);
}

TEST_F(PlatformFileTest, AnUploadIsKeptWhereTheNextReadingFindsIt) {
  // The page may come inside a JSON object or as the bare body, and both must leave the same file.
  // The second round also overwrites the first one's file under the same name.
  for (const std::string& body : {std::string(R"({"html": "<table>from the browser</table>"})"),
                                  std::string("<table>from the browser</table>")}) {
    const http::TResponse r = Post("/api/students/upload-platform-data", body);
    ASSERT_EQ(r.Status, 200) << r.Body;
    EXPECT_EQ(Answer(r)["file"], "eleve.xls");
    // The byte order mark is added on writing and marks the file as UTF-8. The read that follows
    // returns the text without it.
    EXPECT_EQ(ReadFileBytes(Downloads() / "eleve.xls"),
              std::string(kUtf8Bom) + "<table>from the browser</table>");
    const http::TResponse read = Post("/api/students/read-platform-file", "{}");
    EXPECT_EQ(Answer(read)["html"], "<table>from the browser</table>");
  }
}

TEST_F(PlatformFileTest, TheBrowsersChosenFolderIsSearchedToo) {
  const fs::path chosen = FHarness.Dir() / "D-drive" / "تنزيلات";
  Write(chosen / "eleve.xls", "<table>moved downloads</table>");
  // Downloads and Desktop are empty here, so the export can be found only through this setting.
  // The number 5 where a folder should be has to be skipped without losing the valid entry beside
  // it.
  Write(FHarness.Dir() / "home" / "Preferences",
        R"({"download": {"default_directory": ")" + chosen.string() +
            R"("}, "savefile": {"default_directory": 5}})");
  const http::TResponse r = Post("/api/students/read-platform-file", "{}");
  ASSERT_EQ(r.Status, 200) << r.Body;
  EXPECT_EQ(Answer(r)["html"], "<table>moved downloads</table>");
}

TEST(PlatformFileNameTest, ExportsAreKnownByNameWhateverTheLetterCase) {
  for (const char* name : {"eleve.xls", "ELEVE.XLS", "liste_eleves_2026.xlsx", "Eleve (1).xls"})
    EXPECT_TRUE(IsPlatformFileName(name)) << name;
  // Both parts are needed, the word in the name and a spreadsheet extension. "xls_eleve" contains
  // the two pieces of text but has no extension, and "notes.xls" has only the extension.
  for (const char* name : {"eleve.htm", "xls_eleve", "notes.xls", "eleve"})
    EXPECT_FALSE(IsPlatformFileName(name)) << name;
}

}  // namespace
}  // namespace varenda::school
