// HTTPS through the HTTP library's OpenSSL client. The library is built with OpenSSL support
// for the whole program (see CMakeLists.txt), so every file that includes it sees the same
// classes.

#include <openssl/ssl.h>

#include <httplib.h>

#include "platform/https_get.h"

namespace varenda::platform {

// Configures the client, makes one Get call and sorts the outcome into too large, no answer or
// answer. Body fills piece by piece during the call and is emptied on both failures, so a result
// that is not Ok carries no partial body.
THttpsGetResult HttpsGet(const THttpsGetRequest& request) {
  THttpsGetResult result;
  httplib::SSLClient client(request.Host, request.Port);
  if (!client.is_valid()) {
    result.Error = "TLS client could not be created";
    return result;
  }
  client.enable_server_certificate_verification(true);
  if (!request.CaFile.empty()) client.set_ca_cert_path(request.CaFile.c_str());
  SSL_CTX_set_min_proto_version(client.ssl_context(), TLS1_2_VERSION);
  client.set_connection_timeout(request.ConnectTimeoutSeconds, 0);
  client.set_read_timeout(request.ReadTimeoutSeconds, 0);
  client.set_write_timeout(request.ConnectTimeoutSeconds, 0);
  // A redirect is reported with its own 3xx status instead of being followed.
  client.set_follow_location(false);

  bool tooLarge = false;
  const httplib::Result answer = client.Get(
      request.Path, [&](const char* data, size_t length) {
        // Tested before appending, so Body never grows past the limit; a body of exactly
        // MaxBodyBytes still passes. Returning false makes the library cancel the transfer.
        if (result.Body.size() + length > request.MaxBodyBytes) {
          tooLarge = true;
          return false;
        }
        result.Body.append(data, length);
        return true;
      });
  // Must come before the test of answer: a cancelled transfer is also a failed answer, and its
  // general error text would hide the real cause.
  if (tooLarge) {
    result.Body.clear();
    result.Error = "answer larger than " + std::to_string(request.MaxBodyBytes) + " bytes";
    return result;
  }
  if (!answer) {
    result.Body.clear();
    result.Error = httplib::to_string(answer.error());
    if (answer.error() == httplib::Error::SSLServerVerification)
      result.Error += " (" + std::string(X509_verify_cert_error_string(
                                 client.get_openssl_verify_result())) + ")";
    return result;
  }
  result.Ok = true;
  result.Status = answer->status;
  return result;
}

}  // namespace varenda::platform
