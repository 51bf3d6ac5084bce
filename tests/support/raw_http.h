#pragma once
// A bare TCP client for the tests that must send exactly what a library client would not: no
// Content-Length, a broken request line, a connection that says nothing.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace varenda::test {

class TRawConnection {
 public:
  // From the given loopback address (127.0.0.1 unless told), as another client would come.
  explicit TRawConnection(int port, const char* from = nullptr) {
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &source.sin_addr);
      ::bind(FSocket, reinterpret_cast<sockaddr*>(&source), sizeof source);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    FConnected = ::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    SetReceiveTimeout(10);
  }
  ~TRawConnection() {
    if (FSocket >= 0) ::close(FSocket);
  }
  TRawConnection(const TRawConnection&) = delete;
  TRawConnection& operator=(const TRawConnection&) = delete;

  bool Connected() const { return FConnected; }

  bool Send(const std::string& bytes) {
    return ::send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  // One answer: the head, then as many body bytes as its Content-Length says. Empty when the
  // server closed the connection or did not answer in time.
  std::string ReadAnswer() {
    std::string data = FPending;
    FPending.clear();
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (!Receive(data)) return {};
    }
    size_t length = 0;
    const size_t at = Lower(data.substr(0, headEnd)).find("content-length:");
    if (at != std::string::npos) length = std::stoul(data.substr(at + 15));
    while (data.size() < headEnd + 4 + length) {
      if (!Receive(data)) return {};
    }
    FPending = data.substr(headEnd + 4 + length);
    return data.substr(0, headEnd + 4 + length);
  }

  // True when the server has closed the connection (waiting up to the given seconds).
  bool ClosedByServer(int seconds) {
    SetReceiveTimeout(seconds);
    char byte;
    return ::recv(FSocket, &byte, 1, 0) == 0;
  }

  // True when the server has written something or closed the connection, waiting up to the
  // given milliseconds; what it wrote stays for ReadAnswer.
  bool ServerSpoke(int milliseconds) {
    timeval timeout{milliseconds / 1000, milliseconds % 1000 * 1000};
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[4096];
    const ssize_t n = ::recv(FSocket, buffer, sizeof buffer, 0);
    SetReceiveTimeout(10);
    if (n > 0) FPending.append(buffer, static_cast<size_t>(n));
    return n >= 0 || errno == ECONNRESET;
  }

  // Everything the server writes until it closes the connection (or is silent for the given
  // seconds).
  std::string ReadAll(int seconds = 10) {
    SetReceiveTimeout(seconds);
    std::string data = FPending;
    FPending.clear();
    while (Receive(data)) {
    }
    SetReceiveTimeout(10);
    return data;
  }

 private:
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
  }
  bool Receive(std::string& data) {
    char buffer[65536];
    const ssize_t n = ::recv(FSocket, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
    return true;
  }
  void SetReceiveTimeout(int seconds) {
    timeval timeout{seconds, 0};
    ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }

  int FSocket = -1;
  bool FConnected = false;
  std::string FPending;
};

}  // namespace varenda::test
