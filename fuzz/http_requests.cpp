// The raw bytes of one client connection through the listener's request loop: request lines,
// heads, bodies in any framing, several requests in a row, whatever a client could send before
// closing its side. The dispatcher behind it is a small one: the version route, a route that
// parses its body as JSON and writes it back (GET and POST), and the web file fallbacks on a
// scratch folder.
//
// Whatever the input, the loop must end, nothing may crash or trip a sanitizer, and what the
// server writes must be a run of whole HTTP/1.1 answers, each body as long as its Content-Length
// says, an answer announced as JSON being JSON.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "http/answers.h"
#include "http/http_server.h"
#include "http/route_table.h"
#include "http/school_module.h"
#include "http/static_assets.h"
#include "system/system_routes.h"

namespace {

using namespace varenda;
namespace fs = std::filesystem;

struct TFixture {
  fuzz::TScratchFolder Base{"http-requests"};
  std::unique_ptr<http::THttpServer> Server;

  TFixture() {
    fs::create_directories(Base.Path() / "exe" / "frames");
    std::ofstream(Base.Path() / "exe" / "frames" / "01.jpg") << "jpeg";
    std::ofstream(Base.Path() / "exe" / "page.html") << "<p>page</p>";

    http::TRouteTable table;
    system::AddRoutes(table);
    http::TRoute echo;
    echo.Method = http::TMethod::GetAndPost;
    echo.Paths = {"/api/echo"};
    echo.Handler = [](http::TRequestContext& context) {
      const std::optional<Json> body = ParseJson(context.Request.Body);
      if (!body)
        return http::SendError(context.Response, "Invalid JSON", 400);
      http::SendJSON(context.Response, *body);
    };
    table.Add(std::move(echo));

    http::TStaticRoots roots;
    roots.ExeDir = Base.Path() / "exe";
    roots.CurrentDir = Base.Path() / "cwd";
    http::TModuleOptions options;
    options.BaseAddress = "http://localhost:0/";
    options.ResolveCaller = [](const std::string&) { return auth::TCaller(); };
    options.StaticFiles = http::TStaticFiles(roots);
    Server = std::make_unique<http::THttpServer>(
        std::make_unique<http::TSchoolModule>(std::move(options), std::move(table)));
  }
};

std::string HeaderValue(std::string_view head, std::string_view name) {
  const std::string lower = ToLowerAscii(head);
  const size_t at = lower.find("\r\n" + ToLowerAscii(name) + ": ");
  if (at == std::string::npos)
    return {};
  const size_t start = at + name.size() + 4;
  return std::string(head.substr(start, head.find("\r\n", start) - start));
}

// Checks the server's output answer by answer. A HEAD request's answer announces a length and
// sends no body: an answer followed at once by the next one (or by nothing) has none.
void CheckAnswers(std::string_view output) {
  constexpr std::string_view kStart = "HTTP/1.1 ";
  while (!output.empty()) {
    fuzz::Check(StartsWith(output, kStart), "the output is not an answer", output);
    const size_t headEnd = output.find("\r\n\r\n");
    fuzz::Check(headEnd != std::string_view::npos, "an answer's head does not end", output);
    const std::string_view head = output.substr(0, headEnd + 2);
    output.remove_prefix(headEnd + 4);
    if (StartsWith(head, "HTTP/1.1 100 "))
      continue;
    const std::string length = HeaderValue(head, "Content-Length");
    fuzz::Check(!length.empty(), "an answer has no length", head);
    const size_t size = std::stoul(length);
    const bool bodyFollows =
        output.size() >= size && (output.size() == size || StartsWith(output.substr(size), kStart));
    if (!bodyFollows) {
      fuzz::Check(output.empty() || StartsWith(output, kStart),
                  "an answer is not as long as its length says", head);
      continue;
    }
    const std::string_view body = output.substr(0, size);
    output.remove_prefix(size);
    // A part of a body (Range) is no whole JSON text.
    if (StartsWith(HeaderValue(head, "Content-Type"), "application/json") && !body.empty() &&
        !StartsWith(head, "HTTP/1.1 206 "))
      fuzz::Check(ParseJson(body, kMaxStoredJsonDepth).has_value(),
                  "an answer announced as JSON is not JSON", body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFixture fixture;
  const std::string output =
      fixture.Server->ServeBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckAnswers(output);
  return 0;
}
