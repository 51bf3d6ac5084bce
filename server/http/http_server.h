#pragma once
// The HTTP/1.1 listener: dual-stack on "::" at the configured port, every request handed to the
// dispatcher. Request bodies are limited to 32 MiB (attachments arrive Base64-encoded).

#include <memory>
#include <string>
#include <thread>

#include "http/school_module.h"

namespace httplib {
class Server;
}

namespace varenda::http {

inline constexpr size_t kMaxRequestBody = 32u * 1024u * 1024u;

class THttpServer {
 public:
  explicit THttpServer(std::unique_ptr<TSchoolModule> module);
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Binds the port (0 picks a free one) and starts serving on a thread of its own. False with
  // a message when the port cannot be bound.
  bool Start(int port, std::string& error);
  void Stop();
  int Port() const { return FPort; }
  bool Running() const { return FThread.joinable(); }

 private:
  std::unique_ptr<TSchoolModule> FModule;
  std::unique_ptr<httplib::Server> FServer;
  std::thread FThread;
  int FPort = 0;
};

}  // namespace varenda::http
