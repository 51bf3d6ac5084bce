// What the child and its pipe reader do the same way everywhere; the rest is the system's.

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

TPipeReader TChildProcess::TakeOutput() {
  return std::move(FOutput);
}

bool TChildProcess::HasChild() const {
  return FProcess != -1;
}

}  // namespace varenda::platform
