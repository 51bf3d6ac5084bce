/*
 * Turns the raw bytes of the client's console into bounded text and searches that text for signs
 * of a working tunnel. Append holds back a character cut off at the end of a read, and
 * AppendDecoded decodes the rest and drops old text. The search functions keep no state and take
 * the whole text, so a caller can repeat them after each read.
 */
#include "tunnel/tunnel_output.h"

#include "common/text.h"

namespace varenda::tunnel {
namespace {

constexpr std::string_view kHttpsScheme = "https://";
// A name of at least one character in front of the suffix.
constexpr size_t kShortestAddress = kHttpsScheme.size() + kQuickTunnelSuffix.size() + 1;

constexpr size_t kOutputLimit = 8192;
// Cutting to half the limit leaves room for about 4096 more characters before the next cut,
// instead of moving the text on each read.
constexpr size_t kOutputKept = 4096;

// Characters that end the word an address is written in.
constexpr std::string_view kBoundaries = "\t\n\r \"'(),;<>[]|";

bool IsBoundary(char c) {
  return kBoundaries.find(c) != std::string_view::npos;
}

bool IsAddress(std::string_view candidate) {
  // The shortest address has 27 characters: 8 for the scheme, 18 for the suffix and 1 for the
  // name.
  return candidate.size() >= kShortestAddress &&
         StartsWith(ToLowerAscii(candidate.substr(0, kHttpsScheme.size())), kHttpsScheme) &&
         candidate.find_first_of("\t\n\r (),|") == std::string_view::npos;
}

// Bytes at the end of the text that begin a character the next read completes.
size_t UnfinishedTail(std::string_view bytes) {
  // Three bytes suffice, as a character has at most four. After E2 82 the lead byte is found at
  // back 2 and announces 3 bytes, so 2 are held back; after E2 82 AC nothing is.
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80)
      continue;
    size_t length = 1;
    if ((c & 0xE0) == 0xC0)
      length = 2;
    else if ((c & 0xF0) == 0xE0)
      length = 3;
    else if ((c & 0xF8) == 0xF0)
      length = 4;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

std::string ExtractQuickTunnelUrl(std::string_view text) {
  const std::string lower = ToLowerAscii(text);
  for (size_t found = lower.find(kQuickTunnelSuffix); found != std::string::npos;
       found = lower.find(kQuickTunnelSuffix, found + 1)) {
    size_t start = found;
    while (start > 0 && !IsBoundary(text[start - 1]))
      --start;
    // The address ends with the suffix, so a path behind it is dropped.
    const size_t end = found + kQuickTunnelSuffix.size();
    const std::string_view candidate = TrimView(text.substr(start, end - start));
    if (IsAddress(candidate))
      return std::string(candidate);
  }
  return {};
}

bool ShowsTunnelConnection(std::string_view text) {
  return Contains(text, "Registered tunnel connection") || Contains(text, "connIndex=") ||
         Contains(text, "Connection") || Contains(text, "Updated to new configuration");
}

bool ShowsRefusedToken(std::string_view text) {
  return Contains(text, "ERR") && Contains(text, "Cannot determine default origin certificate");
}

void TTunnelOutput::Append(std::string_view bytes) {
  std::string joined = std::move(FPending);
  joined.append(bytes);
  const size_t complete = joined.size() - UnfinishedTail(joined);
  FPending.assign(joined, complete);
  AppendDecoded(std::string_view(joined).substr(0, complete));
}

void TTunnelOutput::Finish() {
  const std::string pending = std::move(FPending);
  FPending.clear();
  AppendDecoded(pending);
}

void TTunnelOutput::AppendDecoded(std::string_view bytes) {
  for (size_t pos = 0; pos < bytes.size();)
    AppendUtf8(FText, DecodeUtf8(bytes, pos));
  // The limits count characters, and Utf8Offset gives the byte position of the cut. With 8200
  // characters the first 4104 go and 4096 stay.
  const size_t length = Utf8Length(FText);
  if (length > kOutputLimit)
    FText.erase(0, Utf8Offset(FText, length - kOutputKept));
}

}  // namespace varenda::tunnel
