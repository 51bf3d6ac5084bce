#pragma once
// The request bodies of the platform imports: JSON the dashboard built from an export.

#include <optional>

#include "common/json.h"

namespace varenda::http {
struct TRequestContext;
}

namespace varenda::school {

// The parsed body; otherwise answers 400 "Empty request body" for a blank body, or the given
// text for one that is not JSON, and returns nothing.
std::optional<Json> JsonBody(http::TRequestContext& ctx,
                             const char* notJson = "Invalid JSON format");

}  // namespace varenda::school
