// What the pipe reader does the same way everywhere; Close and Read are the system's.

#include "platform/child_process.h"

#include <utility>

namespace varenda::platform {

TPipeReader::~TPipeReader() {
  Close();
}

TPipeReader::TPipeReader(TPipeReader&& other) noexcept
    : FHandle(std::exchange(other.FHandle, kNone)) {}

TPipeReader& TPipeReader::operator=(TPipeReader&& other) noexcept {
  if (this != &other) {
    Close();
    FHandle = std::exchange(other.FHandle, kNone);
  }
  return *this;
}

}  // namespace varenda::platform
