#pragma once
// The HTTP/1.1 listener: dual-stack on "::" at the configured port (IPv4 alone where the system
// has no IPv6), every request handed to the dispatcher. Request bodies are limited to 32 MiB
// (attachments arrive Base64-encoded).
//
// Each connection is served on a thread of its own. Between requests a connection waits in one
// blocking wait of the system, so idle keep-alive connections cost the others nothing; a client
// that connects and sends nothing is dropped after the read timeout. A high cap bounds the
// number of connection threads; past it, new connections wait for one to end.
//
// Thread safety: Start and Stop are called by one thread (the program's start and stop).

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/school_module.h"

namespace varenda::http {

class TListener;

inline constexpr size_t kMaxRequestBody = 32u * 1024u * 1024u;
inline constexpr size_t kMaxConnections = 4096;
inline constexpr int kReadTimeoutSeconds = 5;
inline constexpr int kKeepAliveSeconds = 10;
// The whole head of a request (request line and headers) must arrive within this time, however
// slowly it trickles in: a client sending a byte a second would otherwise hold a thread for ever.
inline constexpr int kRequestHeadSeconds = 10;

class THttpServer {
 public:
  explicit THttpServer(std::unique_ptr<TSchoolModule> module);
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

 private:
  std::unique_ptr<TSchoolModule> FModule;
  std::unique_ptr<TListener> FListener;
  std::thread FThread;
  int FPort = 0;
  std::string FAddress;
};

}  // namespace varenda::http
