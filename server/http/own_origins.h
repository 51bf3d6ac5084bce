#pragma once
// The web origins that are the server's own: its pages under any name or address the server is
// reached by (the machine's name and interface addresses, loopback, the tunnel's public address)
// and the browser extension. Only they may call the API from a browser with the user's
// credentials and read the answers; other pages get no CORS headers, so the browser keeps the
// answers from them.
//
// Thread safety: every function may be called from any thread.

#include <string>
#include <string_view>

namespace varenda::http {

// Whether a page at the origin (the Origin header's value) is the server's own. requestHost is
// the request's Host header: the name the browser itself used to reach the server.
bool IsOwnOrigin(std::string_view origin, std::string_view requestHost);

// The tunnel's public address (an https URL or a bare host name) while the tunnel runs, empty
// when it stops: pages loaded through the tunnel are the server's own too.
void SetTunnelAddress(std::string address);

}  // namespace varenda::http
