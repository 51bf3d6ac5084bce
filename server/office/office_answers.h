#pragma once
// What the summons and certificate-request writes read and answer alike.

#include <string_view>

#include "common/json.h"
#include "http/request_context.h"
#include "office/summons_store.h"

namespace varenda::office {

// The JSON object of a write by id, and its id; false when an answer was sent: 400 for an empty
// body, a body that is no object, or an id that is missing or not positive (failurePrefix then
// badId).
bool ReadIdBody(http::TRequestContext& ctx, std::string_view failurePrefix, std::string_view badId, Json& body,
                long long& id);

// False for a success; else answers the outcome's status and text (a store failure, 500, after
// failurePrefix) and returns true.
bool Answered(http::TRequestContext& ctx, const TOfficeOutcome& outcome, std::string_view failurePrefix);

}  // namespace varenda::office
