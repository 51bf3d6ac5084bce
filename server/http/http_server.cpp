#include "http/http_server.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "http/answers.h"
#include "platform/sockets.h"

namespace varenda::http {
namespace {

constexpr int kWorkerThreads = 64;  // browsers hold up to six keep-alive connections each

TRequest ToRequest(const httplib::Request& in) {
  TRequest out;
  out.Method = in.method;
  out.Path = in.path;
  const size_t question = in.target.find('?');
  if (question != std::string::npos)
    out.QueryString = in.target.substr(question + 1);
  for (const auto& [name, value] : in.headers)
    out.Headers.emplace(name, value);
  out.Body = in.body;
  out.RemoteAddress = in.remote_addr;
  return out;
}

// Hands the blocks to the library one after the other from wherever it asks to go on.
void SetBlockProvider(std::shared_ptr<const TTextBlocks> blocks, const std::string& contentType,
                      httplib::Response& out) {
  const size_t size = blocks->Size();
  out.set_content_provider(
      size, contentType, [blocks](size_t offset, size_t, httplib::DataSink& sink) {
        size_t start = 0;
        for (size_t i = 0; i < blocks->BlockCount(); ++i) {
          const std::string_view block = blocks->Block(i);
          if (offset < start + block.size())
            return sink.write(block.data() + (offset - start), block.size() - (offset - start));
          start += block.size();
        }
        return false;  // asked past the end
      });
}

// Moves rather than copies the body: a student list is several megabytes.
void MoveResponse(TResponse& in, httplib::Response& out) {
  out.status = in.Status;
  out.headers.clear();
  std::string contentType;
  for (const auto& [name, value] : in.Headers) {
    if (SameText(name, "Content-Length"))
      continue;  // the library writes it from the body
    if (SameText(name, "Content-Type")) {
      contentType = value;
      continue;
    }
    out.set_header(name, value);
  }
  if (in.BodyBlocks && in.BodyBlocks->BlockCount() > 1) {
    SetBlockProvider(std::move(in.BodyBlocks), contentType, out);
    return;
  }
  if (in.BodyBlocks)
    in.Body = in.BodyBlocks->Join();  // one block: the plain way is as quick
  if (!contentType.empty() || !in.Body.empty()) {
    out.body = std::move(in.Body);
    out.set_header("Content-Type", contentType);  // as set_content does, without its copy
  } else {
    out.body.clear();
  }
}

bool IsKnownMethod(const std::string& method) {
  for (const char* known : {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"}) {
    if (method == known)
      return true;
  }
  return false;
}

}  // namespace

THttpServer::THttpServer(std::unique_ptr<TSchoolModule> module)
    : FModule(std::move(module)), FServer(std::make_unique<httplib::Server>()) {
  httplib::Server& server = *FServer;
  const TSchoolModule* dispatcher = FModule.get();
  auto handle = [dispatcher](const httplib::Request& req, httplib::Response& res) {
    TResponse answer;
    dispatcher->ProcessRequest(ToRequest(req), answer);
    MoveResponse(answer, res);
  };
  server.Get(".*", handle);
  server.Post(".*", handle);
  server.Put(".*", handle);
  server.Delete(".*", handle);
  server.Options(".*", handle);
  server.Patch(".*", handle);
  // Called for every answer of status 400 and above: only the library's own refusals are
  // rewritten; the dispatcher's answers pass untouched.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [dispatcher](const httplib::Request& req, httplib::Response& res) {
        if (res.status == 413) {
          TResponse answer;
          SendError(answer, "Request body too large", 413);
          MoveResponse(answer, res);
          return httplib::Server::HandlerResponse::Handled;
        }
        if (res.status == 400 && !req.method.empty() && !IsKnownMethod(req.method)) {
          TResponse answer;
          dispatcher->ProcessRequest(ToRequest(req), answer);
          MoveResponse(answer, res);
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      }));
  server.set_tcp_nodelay(true);
  server.set_socket_options(
      [](socket_t sock) { platform::SetListenSocketOptions(static_cast<std::uintptr_t>(sock)); });
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(10);
  server.set_payload_max_length(kMaxRequestBody);
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
}

THttpServer::~THttpServer() {
  Stop();
}

bool THttpServer::Start(int port, std::string& error) {
  if (port == 0) {
    FPort = FServer->bind_to_any_port("::");
  } else {
    FPort = FServer->bind_to_port("::", port) ? port : -1;
  }
  if (FPort <= 0) {
    error = "Could not bind socket. Address already in use or access denied (port " +
            std::to_string(port) + ")";
    return false;
  }
  FThread = std::thread([this] { FServer->listen_after_bind(); });
  // Until the accept loop runs, the library's stop() has nothing to stop and a join would wait
  // forever; a start returns only once the loop is running.
  for (int waited = 0; waited < 5000 && !FServer->is_running(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void THttpServer::Stop() {
  if (!FThread.joinable())
    return;
  FServer->stop();
  FThread.join();
}

}  // namespace varenda::http
