#pragma once

#include <cstdint>

namespace varenda::platform {

// Options of the listening socket: the address may be reused after a restart, but a second
// copy of the server must fail to bind the same port instead of silently sharing it.
void SetListenSocketOptions(std::uintptr_t socket);

}  // namespace varenda::platform
