#include "http/http_server.h"

#include <algorithm>
#include <httplib.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "http/answers.h"
#include "http/compression.h"
#include "platform/sockets.h"

namespace varenda::http {

std::chrono::milliseconds RequestTimeAllowed(std::uint64_t bodyBytes,
                                             const TListenerLimits& limits) {
  const std::uint64_t rate = std::max<std::uint64_t>(limits.MinBodyRate, 1);
  // Far past any body, and small enough that the milliseconds stay exact.
  const std::uint64_t bytes = std::min<std::uint64_t>(bodyBytes, std::uint64_t{1} << 40);
  return limits.RequestTime +
         std::chrono::milliseconds(static_cast<std::int64_t>(bytes * 1000 / rate));
}

namespace {

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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

// A head line (the request line or a header line, with its line end) may be as long as the
// library takes one; it is cut there, not read whole first.
constexpr size_t kMaxHeadLine = CPPHTTPLIB_HEADER_MAX_LENGTH;
// The size line of a chunk: sixteen hexadecimal digits and whatever extensions.
constexpr size_t kMaxChunkLine = 1024;

// One thread per connection, created for it. Past the cap, the accept loop waits for a
// connection to end. The state outlives the queue, since the threads are detached.
class TThreadPerConnection final : public httplib::TaskQueue {
 public:
  explicit TThreadPerConnection(size_t cap) : FCap(cap) {}

  void enqueue(std::function<void()> task) override {
    std::unique_lock lock(FState->Lock);
    FState->SlotFree.wait(lock, [&] { return FState->Running < FCap; });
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
  const size_t FCap;
  std::shared_ptr<TState> FState = std::make_shared<TState>();
};

// Why a connection's bytes stopped in the middle of a request.
enum class TStop { None, Late, LongRequestLine, LargeHead };

// A connection as the request loop reads it. It keeps what it has read ahead for the next
// request, so requests sent one after the other without waiting are all answered. It holds each
// request to its limits while the bytes arrive: the number and length of the head's lines, and
// the time, which grows with the body that has arrived.
class TConnectionStream : public httplib::Stream {
 public:
  explicit TConnectionStream(const TListenerLimits& limits) : FLimits(limits) {}

  // Between requests: whether the next request's first byte is here, waiting up to the time
  // given for it.
  bool AwaitRequest(milliseconds wait) const { return FNext < FEnd || Wait(wait); }

  void BeginRequest() {
    FStart = TClock::now();
    FStop = TStop::None;
    FHeadDone = false;
    FLines = 0;
    FLineLength = 0;
    FLastWasCr = false;
    FBodyBytes = 0;
  }

  // The status of the answer to a request whose bytes stopped; nothing when they did not.
  std::optional<int> StopStatus() const {
    switch (FStop) {
      case TStop::Late:
        return 408;
      case TStop::LongRequestLine:
        return 414;
      case TStop::LargeHead:
        return 431;
      case TStop::None:
        break;
    }
    return std::nullopt;
  }

  // Before a refused request's connection is closed: what the client still sends (the rest of
  // its body, at most the bytes given) is read and dropped while it arrives in time, so that the
  // client reads the answer rather than a reset connection.
  void Linger(std::uint64_t upTo) {
    StopSending();
    FStop = TStop::None;
    FHeadDone = true;
    FReadWait = std::chrono::seconds(1);
    char buffer[16 * 1024];
    while (upTo > 0) {
      const ssize_t got =
          read(buffer, static_cast<size_t>(std::min<std::uint64_t>(upTo, sizeof buffer)));
      if (got <= 0) break;
      upTo -= static_cast<std::uint64_t>(got);
    }
  }

  bool is_readable() const override {
    return FNext < FEnd || Wait(std::chrono::seconds(kReadTimeoutSeconds));
  }

  // A failed read (-1) when the request is late; the end of the stream (0) once the head broke
  // a limit, so that the library answers what it has read.
  ssize_t read(char* ptr, size_t size) override {
    if (FStop != TStop::None) return FStop == TStop::Late ? -1 : 0;
    if (FNext == FEnd) {
      const auto left = std::chrono::duration_cast<milliseconds>(Deadline() - TClock::now());
      if (left.count() <= 0 || !Wait(std::min(left, FReadWait))) return Stop(TStop::Late);
      const ssize_t got = Receive(FBuffer, sizeof FBuffer);
      if (got <= 0) return got;
      FNext = 0;
      FEnd = static_cast<size_t>(got);
    } else if (TClock::now() > Deadline()) {
      return Stop(TStop::Late);
    }
    size_t count = std::min(size, FEnd - FNext);
    if (FHeadDone) {
      FBodyBytes += count;
    } else {
      count = TakeHead(FBuffer + FNext, count);
      if (count == 0) return 0;
    }
    std::memcpy(ptr, FBuffer + FNext, count);
    FNext += count;
    return static_cast<ssize_t>(count);
  }

 protected:
  // Whether something (bytes or the end of the stream) can be read within the time.
  virtual bool Wait(milliseconds wait) const = 0;
  // Ends the sending side: the client has its answer.
  virtual void StopSending() {}
  // What can be read now, at most size bytes: the count, 0 at the end of the stream, -1 when
  // reading failed.
  virtual ssize_t Receive(char* buffer, size_t size) = 0;

 private:
  TClock::time_point Deadline() const {
    return FStart + (FHeadDone ? RequestTimeAllowed(FBodyBytes, FLimits) : FLimits.HeadTime);
  }

  ssize_t Stop(TStop why) {
    FStop = why;
    return why == TStop::Late ? -1 : 0;
  }

  // Follows the head through the bytes about to be handed over; returns how many of them may
  // be (all, or those before the line that broke a limit).
  size_t TakeHead(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const char c = bytes[i];
      if (++FLineLength > kMaxHeadLine) {
        Stop(FLines == 0 ? TStop::LongRequestLine : TStop::LargeHead);
        return i;
      }
      if (c != '\n') {
        FLastWasCr = c == '\r';
        continue;
      }
      // The head ends at the first line that is "\r\n" alone, as the library reads it.
      const bool blank = FLineLength == 2 && FLastWasCr;
      FLastWasCr = false;
      FLineLength = 0;
      if (FLines++ == 0) continue;  // the request line
      if (blank) {
        FHeadDone = true;
        FBodyBytes = count - i - 1;
        return count;
      }
      if (FLines - 1 > kMaxHeaders) {
        Stop(TStop::LargeHead);
        return i + 1;
      }
    }
    return count;
  }

  const TListenerLimits& FLimits;
  milliseconds FReadWait = std::chrono::seconds(kReadTimeoutSeconds);  // for one piece
  char FBuffer[16 * 1024];
  size_t FNext = 0;  // the first byte in FBuffer not handed over yet
  size_t FEnd = 0;   // the end of what FBuffer holds
  TClock::time_point FStart = TClock::now();
  TStop FStop = TStop::None;
  bool FHeadDone = false;
  size_t FLines = 0;       // head lines ended so far
  size_t FLineLength = 0;  // bytes of the head line under way
  bool FLastWasCr = false;
  std::uint64_t FBodyBytes = 0;  // bytes handed over after the head
};

class TSocketStream final : public TConnectionStream {
 public:
  TSocketStream(socket_t sock, const TListenerLimits& limits, time_t writeTimeoutSeconds)
      : TConnectionStream(limits), FSocket(sock), FWriteTimeout(writeTimeoutSeconds) {}

  bool is_writable() const override {
    return httplib::detail::select_write(FSocket, FWriteTimeout, 0) > 0 &&
           httplib::detail::is_socket_alive(FSocket);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return httplib::detail::send_socket(FSocket, ptr, size, CPPHTTPLIB_SEND_FLAGS);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    httplib::detail::get_remote_ip_and_port(FSocket, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    httplib::detail::get_local_ip_and_port(FSocket, ip, port);
  }
  socket_t socket() const override { return FSocket; }

 protected:
  void StopSending() override { platform::ShutdownSending(static_cast<std::uintptr_t>(FSocket)); }
  bool Wait(milliseconds wait) const override {
    return httplib::detail::select_read(FSocket, static_cast<time_t>(wait.count() / 1000),
                                        static_cast<time_t>(wait.count() % 1000 * 1000)) > 0;
  }
  ssize_t Receive(char* buffer, size_t size) override {
    return httplib::detail::read_socket(FSocket, buffer, size, CPPHTTPLIB_RECV_FLAGS);
  }

 private:
  const socket_t FSocket;
  const time_t FWriteTimeout;
};

// A connection whose client sent the given bytes and closed its side; what the server writes
// is kept.
class TMemoryStream final : public TConnectionStream {
 public:
  TMemoryStream(std::string_view input, const TListenerLimits& limits)
      : TConnectionStream(limits), FInput(input) {}

  std::string TakeOutput() { return std::move(FOutput); }

  bool is_writable() const override { return true; }
  ssize_t write(const char* ptr, size_t size) override {
    FOutput.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 49152;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 80;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 protected:
  bool Wait(milliseconds) const override { return true; }
  ssize_t Receive(char* buffer, size_t size) override {
    const size_t count = std::min(size, FInput.size());
    std::memcpy(buffer, FInput.data(), count);
    FInput.remove_prefix(count);
    return static_cast<ssize_t>(count);
  }

 private:
  std::string_view FInput;
  std::string FOutput;
};

// What the library's callbacks learn about the request the current thread serves.
struct TRequestState {
  TConnectionStream& Stream;
  std::optional<int> Refusal = std::nullopt;  // the framing is refused with this status
  bool Chunked = false;
  std::uint64_t Length = 0;
  bool Answered = false;  // the answer is the dispatcher's or the listener's, not the library's
  bool Close = false;     // the connection ends with this answer
};

// Set while a connection's thread runs the library's request processing: its callbacks are
// given the request alone.
thread_local TRequestState* tRequest = nullptr;

class TCurrentRequest {
 public:
  explicit TCurrentRequest(TRequestState& state) { tRequest = &state; }
  ~TCurrentRequest() { tRequest = nullptr; }
  TCurrentRequest(const TCurrentRequest&) = delete;
  TCurrentRequest& operator=(const TCurrentRequest&) = delete;
};

// A header name is a token: a name with a space before its colon, or any other character, is
// one that HTTP readers take differently.
bool IsToken(std::string_view name) {
  constexpr std::string_view kTokenCharacters =
      "!#$%&'*+-.^_`|~0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return !name.empty() && name.find_first_not_of(kTokenCharacters) == std::string_view::npos;
}

// How the body is framed, or the status that refuses the request before it is read.
std::optional<int> CheckFraming(const httplib::Request& req, TRequestState& state) {
  for (const auto& [name, value] : req.headers) {
    if (!IsToken(name)) return 400;
  }
  const size_t lengths = req.get_header_value_count("Content-Length");
  const size_t codings = req.get_header_value_count("Transfer-Encoding");
  if (lengths > 1 || codings > 1 || (lengths == 1 && codings == 1)) return 400;
  if (codings == 1) {
    if (!SameText(Trim(req.get_header_value("Transfer-Encoding")), "chunked")) return 501;
    state.Chunked = true;
    return std::nullopt;
  }
  if (lengths == 0) return std::nullopt;
  const std::string text = Trim(req.get_header_value("Content-Length"));
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 400;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), state.Length);
  if (error != std::errc() || state.Length > kMaxRequestBody) return 413;
  return std::nullopt;
}

// The status of a body that could not be read.
int ReadFailure(const TConnectionStream& stream) {
  return stream.StopStatus().value_or(400);
}

// Appends count bytes of the body; 0, or the status of the refusal.
int ReadBytes(TConnectionStream& stream, std::uint64_t count, std::string& body) {
  char buffer[64 * 1024];
  while (count > 0) {
    const size_t piece = static_cast<size_t>(std::min<std::uint64_t>(count, sizeof buffer));
    const ssize_t got = stream.read(buffer, piece);
    if (got <= 0) return ReadFailure(stream);
    body.append(buffer, static_cast<size_t>(got));
    count -= static_cast<std::uint64_t>(got);
  }
  return 0;
}

// One line ending in "\r\n", without it; 0, or the status of the refusal.
int ReadLine(TConnectionStream& stream, size_t maxLength, std::string& line) {
  line.clear();
  char c = 0;
  while (c != '\n') {
    if (stream.read(&c, 1) != 1) return ReadFailure(stream);
    if (line.size() == maxLength) return 400;
    line += c;
  }
  if (line.size() < 2 || line[line.size() - 2] != '\r') return 400;
  line.resize(line.size() - 2);
  return 0;
}

// A chunked body, read strictly: the sizes are counted against the body's limit before their
// bytes are read, every chunk ends with "\r\n", and the trailer fields are dropped.
int ReadChunkedBody(TConnectionStream& stream, std::string& body) {
  std::string line;
  for (;;) {
    if (const int refused = ReadLine(stream, kMaxChunkLine, line)) return refused;
    // The size in hexadecimal, then nothing or extensions, which are dropped.
    const size_t digits = std::min(line.find_first_not_of("0123456789abcdefABCDEF"), line.size());
    if (digits == 0 || (digits < line.size() && line[digits] != ';' && line[digits] != ' ' &&
                        line[digits] != '\t'))
      return 400;
    std::uint64_t size = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + digits, size, 16);
    if (error != std::errc() || size > kMaxRequestBody - body.size()) return 413;
    if (size == 0) break;
    if (const int refused = ReadBytes(stream, size, body)) return refused;
    // Nothing but the line end after the chunk's bytes.
    if (const int refused = ReadLine(stream, 2, line)) return refused;
  }
  for (size_t fields = 0;; ++fields) {
    if (const int refused = ReadLine(stream, kMaxHeadLine, line)) return refused;
    if (line.empty()) return 0;
    if (fields == kMaxHeaders) return 431;
  }
}

// The body the framing announces; 0, or the status of the refusal.
int ReadBody(TRequestState& state, std::string& body) {
  if (state.Chunked) return ReadChunkedBody(state.Stream, body);
  body.reserve(static_cast<size_t>(std::min<std::uint64_t>(state.Length, 1024 * 1024)));
  return ReadBytes(state.Stream, state.Length, body);
}

// What is read and dropped after a refusal: a body announced too large, when it is not far
// past the limit (a file a little too large for an attachment), else a little.
std::uint64_t LingerBytes(const TRequestState& state) {
  constexpr std::uint64_t kSome = 1024 * 1024;
  return state.Length <= 4 * std::uint64_t{kMaxRequestBody} ? std::max(state.Length, kSome) : kSome;
}

// The answer of the listener itself, with the CORS headers the dispatcher would give.
void SendRefusal(const TRequest& request, int status, TResponse& answer) {
  SetCorsHeaders(request, answer);
  SendError(answer,
            status == 413 ? "Request body too large" : httplib::detail::status_message(status),
            status);
}

}  // namespace

// The library's server with a connection loop of its own: the library polls an idle keep-alive
// connection a hundred times a second, which a thousand idle browsers turn into a busy machine.
// Here an idle connection waits in one blocking wait until data arrives, the client leaves, or
// its time is up. The library parses request lines and headers; the listener frames and reads
// the bodies itself, so that every method's body is bounded and read the same way.
class TListener final : public httplib::Server {
 public:
  TListener(const TSchoolModule& module, const TListenerLimits& limits)
      : FModule(module), FLimits(limits) {
    // Runs once the head is read, before the body: every request is answered from here.
    set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return Answer(req, res); });
    set_expect_100_continue_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return Continue(req, res); });
    // Called for every answer of status 400 and above.
    set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request& req, httplib::Response& res) {
          return AnswerLibraryRefusal(req, res);
        }));
    set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
      if (tRequest == nullptr || !tRequest->Close) return;
      res.headers.erase("Keep-Alive");
      if (!res.has_header("Connection")) res.set_header("Connection", "close");
    });
    set_tcp_nodelay(true);
    set_socket_options(
        [](socket_t sock) { platform::SetListenSocketOptions(static_cast<std::uintptr_t>(sock)); });
    // Announced in every answer's Keep-Alive header; the connection loop below keeps them.
    set_keep_alive_max_count(kRequestsPerConnection);
    set_keep_alive_timeout(kKeepAliveSeconds);
    set_read_timeout(kReadTimeoutSeconds);
    set_payload_max_length(kMaxRequestBody);
    const size_t cap = FLimits.MaxConnections;
    new_task_queue = [cap] { return new TThreadPerConnection(cap); };
  }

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

  std::string ServeBytes(std::string_view bytes) {
    TMemoryStream stream(bytes, FLimits);
    ServeConnection(stream, false);
    return stream.TakeOutput();
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    std::string ip;
    int port = 0;
    httplib::detail::get_remote_ip_and_port(sock, ip, port);
    const std::string client = CappedAddress(ip);
    bool served = false;
    if (Register(sock, client)) {
      TSocketStream stream(sock, FLimits, write_timeout_sec_);
      served = ServeConnection(stream, true);
      Unregister(sock, client);
    }
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
    return served;
  }

  bool ServeConnection(TConnectionStream& stream, bool whileListening) {
    bool served = false;
    // A client that connects and says nothing is dropped after the read timeout; between
    // requests a connection may rest for the keep-alive time.
    milliseconds wait = std::chrono::seconds(kReadTimeoutSeconds);
    for (size_t left = kRequestsPerConnection; left > 0; --left) {
      if ((whileListening && svr_sock_ == INVALID_SOCKET) || !stream.AwaitRequest(wait))
        break;
      TRequestState state{stream};
      const TCurrentRequest current(state);
      stream.BeginRequest();
      bool closed = false;
      served = process_request(stream, left == 1, closed, [&state](httplib::Request& req) {
        state.Refusal = CheckFraming(req, state);
      });
      if (state.Close) {
        // A client too slow for its time is not given more.
        if (stream.StopStatus() != 408) stream.Linger(LingerBytes(state));
        break;
      }
      if (!served || closed)
        break;
      wait = std::chrono::seconds(kKeepAliveSeconds);
    }
    return served;
  }

  httplib::Server::HandlerResponse Answer(const httplib::Request& req, httplib::Response& res) {
    TRequestState* state = tRequest;
    if (state == nullptr) {
      res.status = 500;
      return httplib::Server::HandlerResponse::Handled;
    }
    TRequest request = ToRequest(req);
    TResponse answer;
    int refused = state->Refusal.value_or(0);
    if (refused == 0) refused = ReadBody(*state, request.Body);
    if (refused != 0) {
      state->Close = true;
      SendRefusal(request, refused, answer);
    } else {
      FModule.ProcessRequest(request, answer);
      CompressLargeAnswer(request, answer);
    }
    MoveResponse(answer, res);
    // The library sends only the part of a whole answer that a Range asks for (a PDF viewer asks
    // for attachments by parts); the status must then say it is a part, or the client takes the
    // part for the whole.
    if (res.status == 200 && !req.ranges.empty()) res.status = 206;
    state->Answered = true;
    return httplib::Server::HandlerResponse::Handled;
  }

  // A client that waits for leave to send its body is refused before it sends it.
  int Continue(const httplib::Request& req, httplib::Response& res) {
    TRequestState* state = tRequest;
    if (state == nullptr || !state->Refusal) return 100;
    TResponse answer;
    SendRefusal(ToRequest(req), *state->Refusal, answer);
    MoveResponse(answer, res);
    // This answer goes out as it is; only routed answers get their length from the library.
    res.set_header("Content-Length", std::to_string(res.body.size()));
    state->Answered = true;
    state->Close = true;
    return res.status;
  }

  // The library's own refusals (a request line or head it cannot parse, a method it does not
  // know, a request that broke a limit) get the CORS headers and a JSON message like every other
  // answer, so a browser shows the message and not a CORS error. The library stopped reading in
  // the middle of the request, so the connection ends.
  httplib::Server::HandlerResponse AnswerLibraryRefusal(const httplib::Request& req,
                                                        httplib::Response& res) {
    // A part of a refusal is no answer: the library would cut the error's body by the request's
    // Range and still send the error's status. The request is the library's own, not const.
    const_cast<httplib::Request&>(req).ranges.clear();
    TRequestState* state = tRequest;
    if (state != nullptr && state->Answered)
      return httplib::Server::HandlerResponse::Unhandled;
    TRequest request = ToRequest(req);
    TResponse answer;
    if (res.status == 400 && !req.version.empty() && !IsKnownMethod(req.method)) {
      // A request line that parsed up to its version names a method the library does not
      // route, and it stopped before the headers: they are read for the CORS headers, and the
      // dispatcher answers (405).
      if (state != nullptr) ReadHeaders(state->Stream, request);
      FModule.ProcessRequest(request, answer);
    } else {
      const int status =
          state != nullptr ? state->Stream.StopStatus().value_or(res.status) : res.status;
      SendRefusal(request, status, answer);
    }
    MoveResponse(answer, res);
    if (state != nullptr) {
      state->Answered = true;
      state->Close = true;
    }
    return httplib::Server::HandlerResponse::Handled;
  }

  static void ReadHeaders(TConnectionStream& stream, TRequest& request) {
    httplib::Headers headers;
    httplib::detail::read_headers(stream, headers);
    for (const auto& [name, value] : headers) request.Headers.emplace(name, value);
  }

  // The address a connection counts against, or empty for one the cap does not hold.
  std::string CappedAddress(std::string ip) const {
    if (StartsWith(ip, "::ffff:") && ip.find('.') != std::string::npos) ip.erase(0, 7);
    const bool loopback = StartsWith(ip, "127.") || ip == "::1";
    return loopback && !FLimits.CapLoopback ? std::string() : ip;
  }

  bool Register(socket_t sock, const std::string& client) {
    std::lock_guard lock(FLock);
    if (FClosing)
      return false;
    if (!client.empty()) {
      size_t& held = FPerAddress[client];
      if (held >= FLimits.MaxConnectionsPerAddress) {
        if (held == 0) FPerAddress.erase(client);
        return false;
      }
      ++held;
    }
    FOpen.insert(sock);
    return true;
  }

  void Unregister(socket_t sock, const std::string& client) {
    std::lock_guard lock(FLock);
    FOpen.erase(sock);
    if (client.empty())
      return;
    const auto held = FPerAddress.find(client);
    if (held != FPerAddress.end() && --held->second == 0) FPerAddress.erase(held);
  }

  const TSchoolModule& FModule;
  const TListenerLimits FLimits;
  mutable std::mutex FLock;
  std::set<socket_t> FOpen;                     // guarded by FLock
  std::map<std::string, size_t> FPerAddress;    // guarded by FLock
  bool FClosing = false;                        // guarded by FLock
};

THttpServer::THttpServer(std::unique_ptr<TSchoolModule> module, TListenerLimits limits)
    : FModule(std::move(module)), FListener(std::make_unique<TListener>(*FModule, limits)) {}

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

std::string THttpServer::ServeBytes(std::string_view bytes) {
  return FListener->ServeBytes(bytes);
}

}  // namespace varenda::http
