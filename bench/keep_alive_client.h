#pragma once
// A lean HTTP/1.1 client for benchmarks: one keep-alive connection, GET and POST, answers with a
// Content-Length. The body is counted, not kept, as load generators do, so the time measured is
// the server's and the kernel's rather than a client's string growing to megabytes.

#include <string>
#include <utility>
#include <vector>

namespace varenda::bench {

struct TAnswer {
  int Status = -1;       // -1: the request failed
  size_t BodyBytes = 0;  // bytes received after the headers, equal to Content-Length on success
};

class TKeepAliveClient {
 public:
  TKeepAliveClient(std::string host, int port);
  ~TKeepAliveClient();
  TKeepAliveClient(const TKeepAliveClient&) = delete;
  TKeepAliveClient& operator=(const TKeepAliveClient&) = delete;

  // Reconnects once when the server closed the previous connection.
  TAnswer Get(const std::string& target,
              const std::vector<std::pair<std::string, std::string>>& headers);
  // A JSON body.
  TAnswer Post(const std::string& target,
               const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body);

 private:
  std::string FHost;
  int FPort;
  int FSocket = -1;
  std::vector<char> FBuffer;

  TAnswer Send(const char* method, const std::string& target,
               const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body);
  bool Connect();
  void Disconnect();
  bool SendAll(const std::string& text);
  TAnswer ReadAnswer();
};

}  // namespace varenda::bench
