#pragma once
// Certificates for tests of the HTTPS client.

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace varenda::test {

// A certification authority, a server certificate it signed for 127.0.0.1, and a self-signed
// certificate no authority vouches for; made fresh in a temporary folder for each run.
class TTestCertificates {
 public:
  TTestCertificates() {
    const std::string d = FDir.Path().string();
    const std::string script =
        "cd '" + d + "' && " +
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj '/CN=Varenda Test CA' >/dev/null 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=127.0.0.1' >/dev/null 2>&1 && "
        "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\n' > san.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "
        "server.pem -days 2 -extfile san.ext >/dev/null 2>&1 && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 "
        "-subj '/CN=127.0.0.1' -addext 'subjectAltName=IP:127.0.0.1' >/dev/null 2>&1";
    Made = std::system(script.c_str()) == 0;
  }
  std::string File(const char* name) const { return (FDir / name).string(); }

  bool Made = false;

 private:
  TTempDir FDir;
};

}  // namespace varenda::test
