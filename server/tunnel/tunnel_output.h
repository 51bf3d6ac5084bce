#pragma once
// What the tunnel client's console output tells: the public address of a quick tunnel, the
// connection of a named tunnel, a refused token. The output is kept as UTF-8 text, bounded.
//
// Thread safety: the functions are pure; a TTunnelOutput belongs to the one thread reading.

#include <string>
#include <string_view>

namespace varenda::tunnel {

// The domain under which the client names quick tunnels, with its leading dot.
inline constexpr std::string_view kQuickTunnelSuffix = ".trycloudflare.com";

// The first "https://<name>.trycloudflare.com" address in the text, as written there (letter
// case kept), or empty. The address may stand among other words or inside a box of "|".
std::string ExtractQuickTunnelUrl(std::string_view text);

// Lines a named tunnel prints once it has a connection to the network.
bool ShowsTunnelConnection(std::string_view text);
// The error the client prints when the token it was given is refused.
bool ShowsRefusedToken(std::string_view text);

// The output read so far, decoded as UTF-8 (an invalid byte becomes U+FFFD; a character split
// between two reads is decoded whole). Past 8192 characters only the last 4096 are kept: the
// client logs for as long as it runs, and what is looked for is recent.
class TTunnelOutput {
 public:
  void Append(std::string_view bytes);
  // The output has ended: bytes of an unfinished character are decoded as they stand.
  void Finish();
  const std::string& Text() const { return FText; }

 private:
  void AppendDecoded(std::string_view bytes);

  std::string FText;
  std::string FPending;  // the start of a character whose remaining bytes have not come yet
};

}  // namespace varenda::tunnel
