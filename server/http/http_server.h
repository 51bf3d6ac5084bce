#pragma once
// The HTTP/1.1 listener: dual-stack on "::" at the configured port (IPv4 alone where the system
// has no IPv6), every request handed to the dispatcher.
//
// Each connection is served on a thread of its own. Between requests a connection waits in one
// blocking wait of the system, so idle keep-alive connections cost the others nothing; a client
// that connects and sends nothing is dropped after the read timeout. A high cap bounds the
// number of connection threads; past it, new connections wait for one to end. One client address
// may hold only part of them.
//
// Every request may be hostile, so it is bounded while it arrives, before it is parsed: at most
// kMaxHeaders header lines, a body of at most kMaxRequestBody bytes however it is framed, and a
// time for the whole request that grows with its body at a low minimum rate. A request framed in
// a way that another HTTP reader (a proxy in front) could take differently is refused: two
// lengths, a length beside chunked, a transfer coding other than chunked. After any refusal the
// connection is closed, since what follows on it is no request. Requests sent one after the
// other without waiting (pipelined) are answered in order.
//
// Thread safety: Start and Stop are called by one thread (the program's start and stop).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/school_module.h"

namespace varenda::http {

class TListener;

// Attachments arrive Base64-encoded inside JSON.
inline constexpr size_t kMaxRequestBody = 32u * 1024u * 1024u;
inline constexpr size_t kMaxConnections = 4096;
inline constexpr int kReadTimeoutSeconds = 5;
inline constexpr int kKeepAliveSeconds = 10;
// The whole head of a request (request line and headers) must arrive within this time, however
// slowly it trickles in: a client sending a byte a second would otherwise hold a thread for ever.
inline constexpr int kRequestHeadSeconds = 10;
// Header lines one request may carry; a browser sends about twenty.
inline constexpr size_t kMaxHeaders = 100;

// What the listener allows; tests make the times short.
struct TListenerLimits {
  size_t MaxConnections = kMaxConnections;
  // Connections one client address may hold at once; a connection past it is closed at once.
  size_t MaxConnectionsPerAddress = kMaxConnections / 4;
  // Loopback clients are not held to the per-address cap: the tunnel's connector brings every
  // visitor from the internet through loopback, and the machine's own browser is there too.
  bool CapLoopback = false;
  std::chrono::milliseconds HeadTime = std::chrono::seconds(kRequestHeadSeconds);
  // A whole request may take this long, and one second more for every MinBodyRate bytes of its
  // body that have arrived: a phone on a slow line sends a 10 MB certificate (14 MB as Base64)
  // well inside it, a client trickling a byte every few seconds is cut after the first time.
  std::chrono::milliseconds RequestTime = std::chrono::seconds(30);
  std::uint64_t MinBodyRate = 4096;  // bytes per second
};

// The time a whole request may have taken once bodyBytes of its body have arrived.
std::chrono::milliseconds RequestTimeAllowed(std::uint64_t bodyBytes,
                                             const TListenerLimits& limits = {});

class THttpServer {
 public:
  explicit THttpServer(std::unique_ptr<TSchoolModule> module, TListenerLimits limits = {});
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Binds the port (0 picks a free one) on the first of the addresses that can be bound, and
  // starts serving on a thread of its own. False with a message when no address can be bound.
  bool Start(int port, std::string& error,
             const std::vector<std::string>& addresses = {"::", "0.0.0.0"});
  // Closes the listener and every open connection, and waits for their threads.
  void Stop();
  int Port() const { return FPort; }
  // The address that was bound ("::" or "0.0.0.0").
  const std::string& Address() const { return FAddress; }
  bool Running() const { return FThread.joinable(); }
  // Connections open now (idle ones included).
  size_t OpenConnections() const;

  // Serves one connection whose client sent these bytes and then closed its side, on the calling
  // thread and without a socket, and returns what the server wrote back: the request loop as the
  // fuzzer drives it. Answers that are sent in pieces (long lists, files) are cut off, since
  // they are sent only while the server runs.
  std::string ServeBytes(std::string_view bytes);

 private:
  std::unique_ptr<TSchoolModule> FModule;
  std::unique_ptr<TListener> FListener;
  std::thread FThread;
  int FPort = 0;
  std::string FAddress;
};

}  // namespace varenda::http
