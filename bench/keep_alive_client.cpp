/*
 * Sends HTTP/1.1 requests over one IPv4 socket that stays open between calls, and counts the bytes
 * of each answer. Get and Post both end in Send, which connects when there is no socket, writes
 * the request and reads the answer. A failure in any of these steps drops the socket, so the rest
 * of a broken answer can't be taken for the next one. The socket and the buffer are shared by all
 * calls without a lock, so an object belongs to one thread at a time.
 */
#include "keep_alive_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace varenda::bench {
namespace {

constexpr size_t kBufferBytes = 256 * 1024;

// Content-Length of a header block, or -1.
long long ContentLength(std::string_view head) {
  // The leading line break ties the match to the start of a line, so "X-Content-Length:" doesn't
  // count.
  constexpr std::string_view kName = "\r\ncontent-length:";
  for (size_t at = 0; at + kName.size() <= head.size(); ++at) {
    if (strncasecmp(head.data() + at, kName.data(), kName.size()) != 0)
      continue;
    size_t i = at + kName.size();
    while (i < head.size() && head[i] == ' ')
      ++i;
    long long value = 0;
    // Tells "Content-Length: 0", a valid empty body, from a header without a number, which gives
    // -1.
    bool digits = false;
    for (; i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i) {
      value = value * 10 + (head[i] - '0');
      digits = true;
    }
    return digits ? value : -1;
  }
  return -1;
}

}  // namespace

TKeepAliveClient::TKeepAliveClient(std::string host, int port)
    : FHost(std::move(host)), FPort(port), FBuffer(kBufferBytes) {}

TKeepAliveClient::~TKeepAliveClient() {
  Disconnect();
}

bool TKeepAliveClient::Connect() {
  FSocket = socket(AF_INET, SOCK_STREAM, 0);
  if (FSocket < 0)
    return false;
  const int one = 1;
  // Sends small requests at once instead of holding them back until earlier data is acknowledged.
  setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(FPort));
  if (inet_pton(AF_INET, FHost.c_str(), &address.sin_addr) != 1 ||
      connect(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Disconnect();
    return false;
  }
  return true;
}

void TKeepAliveClient::Disconnect() {
  if (FSocket >= 0)
    close(FSocket);
  // The -1 makes a second call harmless and tells Send to connect again.
  FSocket = -1;
}

bool TKeepAliveClient::SendAll(const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(FSocket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

TAnswer TKeepAliveClient::ReadAnswer() {
  std::string head;
  size_t bodyStart = std::string::npos;
  while (bodyStart == std::string::npos) {
    const ssize_t n = recv(FSocket, FBuffer.data(), FBuffer.size(), 0);
    if (n <= 0)
      return {};
    head.append(FBuffer.data(), static_cast<size_t>(n));
    // Searches all the text so far, because the blank line may be split between two reads.
    bodyStart = head.find("\r\n\r\n");
  }
  // The last read may already hold part of the body: with 1,000 bytes and the blank line at 120,
  // 876 are body.
  size_t bodyBytes = head.size() - (bodyStart + 4);
  const long long length = ContentLength(std::string_view(head).substr(0, bodyStart + 2));
  if (length < 0 || head.compare(0, 9, "HTTP/1.1 ") != 0)
    return {};
  while (bodyBytes < static_cast<size_t>(length)) {
    const ssize_t n = recv(FSocket, FBuffer.data(), FBuffer.size(), 0);
    if (n <= 0)
      return {};
    bodyBytes += static_cast<size_t>(n);
  }
  if (bodyBytes != static_cast<size_t>(length))
    return {};  // the server sent more than it announced
  return {std::atoi(head.c_str() + 9), bodyBytes};
}

TAnswer TKeepAliveClient::Get(const std::string& target,
                              const std::vector<std::pair<std::string, std::string>>& headers) {
  return Send("GET", target, headers, "");
}

TAnswer TKeepAliveClient::Post(const std::string& target,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               const std::string& body) {
  return Send("POST", target, headers, body);
}

TAnswer TKeepAliveClient::Send(const char* method, const std::string& target,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               const std::string& body) {
  std::string request = std::string(method) + " " + target + " HTTP/1.1\r\nHost: " + FHost + "\r\n";
  for (const auto& [name, value] : headers)
    request += name + ": " + value + "\r\n";
  if (std::string(method) == "POST")
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  // A server may close an idle connection between two calls, which shows only when it is used. The
  // second attempt sends the same text on a new socket; a failed connect ends the call at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (FSocket < 0 && !Connect())
      return {};
    if (SendAll(request)) {
      const TAnswer answer = ReadAnswer();
      if (answer.Status > 0)
        return answer;
    }
    Disconnect();
  }
  return {};
}

}  // namespace varenda::bench
