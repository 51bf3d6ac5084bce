#include <winsock2.h>

#include "platform/sockets.h"

namespace varenda::platform {

// SO_REUSEADDR on Windows lets another process take over a bound port; exclusive use makes a
// second copy fail to bind instead.
void SetListenSocketOptions(std::uintptr_t socket) {
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

}  // namespace varenda::platform
