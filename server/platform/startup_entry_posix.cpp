#include "platform/startup_entry.h"

namespace varenda::platform {
namespace {

// Other systems start the server through their own service manager.
class TNoStartupEntry final : public TStartupEntry {
 public:
  bool IsSet() override { return false; }
  bool Set(std::string& error) override { return Refuse(error); }
  bool Remove(std::string& error) override { return Refuse(error); }

 private:
  static bool Refuse(std::string& error) {
    error = "not available on this system";
    return false;
  }
};

}  // namespace

std::unique_ptr<TStartupEntry> CreateStartupEntry() {
  return std::make_unique<TNoStartupEntry>();
}

}  // namespace varenda::platform
