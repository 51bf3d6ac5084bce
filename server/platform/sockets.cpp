/*
 * Writes raw IPv4 or IPv6 bytes, given in network order, as text.
 */
#include "platform/sockets.h"

#include <cstdio>

namespace varenda::platform {

std::string FormatIpAddress(const std::uint8_t* bytes, std::size_t size) {
  char text[8];
  std::string out;
  if (size == 4) {
    for (std::size_t i = 0; i < 4; ++i) {
      std::snprintf(text, sizeof text, i == 0 ? "%u" : ".%u", static_cast<unsigned>(bytes[i]));
      out += text;
    }
    return out;
  }
  if (size != 16)
    return out;
  unsigned pieces[8];
  for (std::size_t i = 0; i < 8; ++i)
    pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  // The first of the longest runs of zero groups, when one is two groups or more.
  int compress = -1;
  // Starting at 1 with a strict comparison skips single zero groups and keeps the first of equal
  // runs.
  int longest = 1;
  for (int i = 0; i < 8;) {
    int end = i;
    while (end < 8 && pieces[end] == 0)
      ++end;
    if (end - i > longest) {
      compress = i;
      longest = end - i;
    }
    i = end > i ? end : i + 1;
  }
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // The group before has already written one colon. Groups 1, six zeros, 2 give "1:", then
      // ":", then "2": "1::2".
      out += i == 0 ? "::" : ":";
      i += longest - 1;
      continue;
    }
    std::snprintf(text, sizeof text, "%x", pieces[i]);
    out += text;
    if (i != 7)
      out += ':';
  }
  return out;
}

}  // namespace varenda::platform
