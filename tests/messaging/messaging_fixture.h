#pragma once
// The office's school (two teachers, a supervisor) with its accounts, for the chat and mailbox
// routes.

#include <string>

#include "common/base64.h"
#include "office/office_fixture.h"

namespace varenda::messaging {

class MessagingTest : public office::OfficeTest {
 protected:
  MessagingTest()
      : FAdmin(FHarness.AdminToken()),
        FKarim(FHarness.TeacherToken(0)),
        FSouad(FHarness.TeacherToken(1)),
        FSupervisor(FHarness.SupervisorToken()),
        FSecretariat(FHarness.SecretariatToken()) {}

  // The body of a request: the members given plus, when named, an attachment.
  static std::string Body(Json members, const std::string& fileName = "", const std::string& bytes = "") {
    if (!fileName.empty()) {
      members["file_name"] = fileName;
      members["file_data"] = EncodeBase64(bytes);
    }
    return members.dump();
  }
  http::TResponse Get(const std::string& target, const std::string& token) const {
    return FHarness.Call("GET", target, "", token);
  }

  const std::string FAdmin;
  const std::string FKarim;  // prof_1
  const std::string FSouad;  // prof_2
  const std::string FSupervisor;
  const std::string FSecretariat;
};

}  // namespace varenda::messaging
