#pragma once
// The service manager's end of the readiness protocol, for tests.

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace varenda::test {

// The service manager's end: a datagram socket bound where NOTIFY_SOCKET will point.
class TNotifySocket {
 public:
  explicit TNotifySocket(const std::string& name) : FName(name) {
    FFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name[0] == '@')
      address.sun_path[0] = '\0';
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    Bound = bind(FFd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
  }
  ~TNotifySocket() { close(FFd); }
  // The next message, or "(nothing)" after that many seconds of silence.
  std::string Receive(int seconds = 5) {
    timeval wait{seconds, 0};
    setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    char buffer[512];
    const ssize_t length = recv(FFd, buffer, sizeof(buffer), 0);
    return length < 0 ? "(nothing)" : std::string(buffer, static_cast<size_t>(length));
  }
  bool Bound = false;

 private:
  std::string FName;
  int FFd = -1;
};

}  // namespace varenda::test
