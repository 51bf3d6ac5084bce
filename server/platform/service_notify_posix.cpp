/*
 * Sends state messages to systemd's notify socket and reads the watchdog period from the
 * environment. Each message opens its own datagram socket, so no state is kept between calls.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/text.h"
#include "platform/service_notify.h"

namespace varenda::platform {

bool NotifyServiceManager(std::string_view message) {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (name == nullptr || name[0] == '\0')
    return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(name);
  // A name that fills sun_path is refused, as is one that is neither a path nor abstract.
  if (length >= sizeof(address.sun_path) || (name[0] != '/' && name[0] != '@'))
    return false;
  std::memcpy(address.sun_path, name, length);
  // An abstract socket's name starts with a zero byte, written "@" in the variable.
  if (name[0] == '@')
    address.sun_path[0] = '\0';
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  // The exact length matters for abstract names: trailing zero bytes would count as part of the
  // name.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const ssize_t sent = sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address), size);
  close(fd);
  return sent == static_cast<ssize_t>(message.size());
}

std::chrono::microseconds WatchdogInterval() {
  const char* pid = std::getenv("WATCHDOG_PID");
  // The variables can be inherited from a parent process; another process's watchdog is not ours
  // to feed.
  if (pid != nullptr && ParseInteger(pid) != static_cast<long long>(getpid()))
    return std::chrono::microseconds(0);
  const char* usec = std::getenv("WATCHDOG_USEC");
  const std::optional<long long> value = usec ? ParseInteger(usec) : std::nullopt;
  return std::chrono::microseconds(value && *value > 0 ? *value : 0);
}

}  // namespace varenda::platform
