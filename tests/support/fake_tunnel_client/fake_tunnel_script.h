#pragma once
// What the stand-in tunnel client prints in each scenario, shared by the client and the tests
// that check what the server made of it.

#include <string_view>

namespace varenda::test::fake_tunnel {

inline constexpr std::string_view kQuickUrl = "https://calm-river-1234.trycloudflare.com";

// The quick-tunnel banner as the real client draws it: the address inside a box of "|".
inline constexpr std::string_view kQuickOutput =
    "2024-05-01T08:00:00Z INF Thank you for trying Cloudflare Tunnel.\n"
    "2024-05-01T08:00:00Z INF Requesting new quick Tunnel on trycloudflare.com...\n"
    "2024-05-01T08:00:01Z INF +------------------------------------------------------------+\n"
    "2024-05-01T08:00:01Z INF |  Your quick Tunnel has been created! Visit it at:          |\n"
    "2024-05-01T08:00:01Z INF |  https://calm-river-1234.trycloudflare.com                 |\n"
    "2024-05-01T08:00:01Z INF +------------------------------------------------------------+\n";

inline constexpr std::string_view kRegisteredOutput =
    "2024-05-01T08:00:00Z INF Starting tunnel tunnelID=6f1b2c3d\n"
    "2024-05-01T08:00:01Z INF Registered tunnel connection connIndex=0 event=0 location=alg01 "
    "protocol=quic\n";

inline constexpr std::string_view kInvalidTokenOutput =
    "2024-05-01T08:00:00Z ERR Cannot determine default origin certificate path. No file cert.pem "
    "in [~/.cloudflared]\n";

// Arabic text, one byte that is not UTF-8 (0xFF) and a long line, so that the server's account
// of the end shows the decoding and the cut to 250 characters.
inline constexpr std::string_view kExitLine1 = "2024-05-01T08:00:00Z ERR تعذر الاتصال \xFF بالشبكة";
inline constexpr std::string_view kExitLine1Decoded =
    "2024-05-01T08:00:00Z ERR تعذر الاتصال \xEF\xBF\xBD بالشبكة";
inline constexpr std::string_view kExitLine2 =
    "2024-05-01T08:00:00Z ERR failed to serve tunnel: "
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
    "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"
    "c";

}  // namespace varenda::test::fake_tunnel
