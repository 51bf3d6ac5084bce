#include "platform/sockets.h"

#include <sys/socket.h>

namespace varenda::platform {

void SetListenSocketOptions(std::uintptr_t socket) {
  int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace varenda::platform
