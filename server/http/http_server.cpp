#include "http/http_server.h"

#include <algorithm>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "http/answers.h"
#include "platform/sockets.h"

namespace varenda::http {
namespace {

// Requests one connection may carry before the server closes it.
constexpr size_t kRequestsPerConnection = 1000;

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

// Sends an open file in pieces, so an attachment of many megabytes is never held in memory.
void SetStreamProvider(std::shared_ptr<std::istream> stream, size_t size, const std::string& contentType,
                       httplib::Response& out) {
  out.set_content_provider(
      size, contentType, [stream = std::move(stream)](size_t offset, size_t length, httplib::DataSink& sink) {
        char buffer[64 * 1024];
        stream->clear();
        stream->seekg(static_cast<std::streamoff>(offset));
        stream->read(buffer, static_cast<std::streamsize>(std::min(length, sizeof buffer)));
        const std::streamsize got = stream->gcount();
        return got > 0 && sink.write(buffer, static_cast<size_t>(got));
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
  if (in.BodyStream) {
    const size_t size = static_cast<size_t>(std::stoull(in.Headers["Content-Length"]));
    SetStreamProvider(std::move(in.BodyStream), size, contentType, out);
    return;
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

// A request that names no body length has none (HTTP/1.1: neither Content-Length nor chunked
// means an empty body). The library would wait for the connection to close instead.
bool HasNoBodyLength(const httplib::Request& req) {
  const bool withBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
  return withBody && !req.has_header("Content-Length") &&
         !httplib::detail::is_chunked_transfer_encoding(req.headers);
}

// One thread per connection, created for it. Past the cap, the accept loop waits for a
// connection to end. The state outlives the queue, since the threads are detached.
class TThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override {
    std::unique_lock lock(FState->Lock);
    FState->SlotFree.wait(lock, [&] { return FState->Running < kMaxConnections; });
    ++FState->Running;
    lock.unlock();
    std::thread([state = FState, task = std::move(task)] {
      task();
      std::lock_guard done(state->Lock);
      --state->Running;
      state->SlotFree.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(FState->Lock);
    FState->SlotFree.wait(lock, [&] { return FState->Running == 0; });
  }

 private:
  struct TState {
    std::mutex Lock;
    std::condition_variable SlotFree;
    size_t Running = 0;  // guarded by Lock
  };
  std::shared_ptr<TState> FState = std::make_shared<TState>();
};

// A connection's stream that fails its reads once the head of the request is late. The head ends
// at the first empty line; the body that follows may take as long as the read timeout allows
// between two pieces (a 15 MB attachment from a phone is slow).
class THeadDeadlineStream final : public httplib::Stream {
 public:
  THeadDeadlineStream(httplib::Stream& inner, std::chrono::steady_clock::time_point deadline)
      : FInner(inner), FDeadline(deadline) {}

  bool is_readable() const override { return FInner.is_readable(); }
  bool is_writable() const override { return FInner.is_writable(); }
  ssize_t read(char* ptr, size_t size) override {
    if (!HeadComplete() && std::chrono::steady_clock::now() > FDeadline) return -1;
    const ssize_t got = FInner.read(ptr, size);
    for (ssize_t i = 0; i < got && !HeadComplete(); ++i) Track(ptr[i]);
    return got;
  }
  ssize_t write(const char* ptr, size_t size) override { return FInner.write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { FInner.get_remote_ip_and_port(ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { FInner.get_local_ip_and_port(ip, port); }
  socket_t socket() const override { return FInner.socket(); }

 private:
  bool HeadComplete() const { return FHeadDone; }
  // The head ends at the first line with nothing on it ("\r\n\r\n", or "\n\n").
  void Track(char c) {
    if (c == '\n') {
      FHeadDone = FLineEmpty;
      FLineEmpty = true;
    } else if (c != '\r') {
      FLineEmpty = false;
    }
  }

  httplib::Stream& FInner;
  const std::chrono::steady_clock::time_point FDeadline;
  bool FLineEmpty = false;  // no character but "\r" since the last "\n"
  bool FHeadDone = false;
};

}  // namespace

// The library's server with a connection loop of its own: the library polls an idle keep-alive
// connection a hundred times a second, which a thousand idle browsers turn into a busy machine.
// Here an idle connection waits in one blocking wait until data arrives, the client leaves, or
// its time is up.
class TListener final : public httplib::Server {
 public:
  // Wakes every connection so it ends; connections accepted after this are closed at once.
  void CloseConnections() {
    std::lock_guard lock(FLock);
    FClosing = true;
    for (const socket_t sock : FOpen)
      httplib::detail::shutdown_socket(sock);
  }

  size_t OpenConnections() const {
    std::lock_guard lock(FLock);
    return FOpen.size();
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    bool served = false;
    if (Register(sock)) {
      served = ServeConnection(sock);
      Unregister(sock);
    }
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
    return served;
  }

  bool ServeConnection(socket_t sock) {
    bool served = false;
    // A client that connects and says nothing is dropped after the read timeout; between
    // requests a connection may rest for the keep-alive time.
    time_t wait = kReadTimeoutSeconds;
    for (size_t left = kRequestsPerConnection; left > 0; --left) {
      if (svr_sock_ == INVALID_SOCKET || httplib::detail::select_read(sock, wait, 0) <= 0)
        break;
      httplib::detail::SocketStream socketStream(sock, read_timeout_sec_, read_timeout_usec_,
                                                 write_timeout_sec_, write_timeout_usec_);
      THeadDeadlineStream stream(socketStream,
                                 std::chrono::steady_clock::now() + std::chrono::seconds(kRequestHeadSeconds));
      bool closed = false;
      served = process_request(stream, left == 1, closed, nullptr);
      if (!served || closed)
        break;
      wait = kKeepAliveSeconds;
    }
    return served;
  }

  bool Register(socket_t sock) {
    std::lock_guard lock(FLock);
    if (FClosing)
      return false;
    FOpen.insert(sock);
    return true;
  }

  void Unregister(socket_t sock) {
    std::lock_guard lock(FLock);
    FOpen.erase(sock);
  }

  mutable std::mutex FLock;
  std::set<socket_t> FOpen;  // guarded by FLock
  bool FClosing = false;     // guarded by FLock
};

THttpServer::THttpServer(std::unique_ptr<TSchoolModule> module)
    : FModule(std::move(module)), FListener(std::make_unique<TListener>()) {
  TListener& server = *FListener;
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
  // Runs before the body is read.
  server.set_pre_routing_handler([handle](const httplib::Request& req, httplib::Response& res) {
    if (!HasNoBodyLength(req))
      return httplib::Server::HandlerResponse::Unhandled;
    handle(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Called for every answer of status 400 and above. The dispatcher's answers carry the CORS
  // headers and pass untouched; the library's own refusals (a body too large, a request it
  // cannot parse, a method it does not know) get the same headers and a JSON message, so a
  // browser shows the message and not a CORS error.
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [dispatcher](const httplib::Request& req, httplib::Response& res) {
        if (res.has_header("Access-Control-Allow-Origin"))
          return httplib::Server::HandlerResponse::Unhandled;
        TResponse answer;
        // A request line that parsed up to its version names a method the library does not
        // route: the dispatcher answers it (405).
        if (res.status == 400 && !req.version.empty() && !IsKnownMethod(req.method)) {
          dispatcher->ProcessRequest(ToRequest(req), answer);
        } else {
          SetCorsHeaders(ToRequest(req), answer);
          SendError(answer,
                    res.status == 413 ? "Request body too large"
                                      : httplib::detail::status_message(res.status),
                    res.status);
        }
        MoveResponse(answer, res);
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_tcp_nodelay(true);
  server.set_socket_options(
      [](socket_t sock) { platform::SetListenSocketOptions(static_cast<std::uintptr_t>(sock)); });
  // Announced in every answer's Keep-Alive header; the connection loop above keeps them.
  server.set_keep_alive_max_count(kRequestsPerConnection);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_read_timeout(kReadTimeoutSeconds);
  server.set_payload_max_length(kMaxRequestBody);
  server.new_task_queue = [] { return new TThreadPerConnection(); };
}

THttpServer::~THttpServer() {
  Stop();
}

bool THttpServer::Start(int port, std::string& error, const std::vector<std::string>& addresses) {
  for (const std::string& address : addresses) {
    if (port == 0) {
      FPort = FListener->bind_to_any_port(address);
    } else {
      FPort = FListener->bind_to_port(address, port) ? port : -1;
    }
    if (FPort > 0) {
      FAddress = address;
      break;
    }
  }
  if (FPort <= 0) {
    error = "Could not bind socket. Address already in use or access denied (port " +
            std::to_string(port) + ")";
    return false;
  }
  FThread = std::thread([this] { FListener->listen_after_bind(); });
  // Until the accept loop runs, the library's stop() has nothing to stop and a join would wait
  // forever; a start returns only once the loop is running.
  for (int waited = 0; waited < 5000 && !FListener->is_running(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void THttpServer::Stop() {
  if (!FThread.joinable())
    return;
  FListener->CloseConnections();
  FListener->stop();
  FThread.join();
}

size_t THttpServer::OpenConnections() const {
  return FListener->OpenConnections();
}

}  // namespace varenda::http
