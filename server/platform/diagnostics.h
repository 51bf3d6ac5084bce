#pragma once

#include <exception>
#include <string>

namespace varenda::platform {

// Readable class name of an exception's dynamic type.
std::string TypeNameOf(const std::exception& error);

}  // namespace varenda::platform
