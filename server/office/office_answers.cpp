/*
 * Screens the JSON body of a write by id and turns a store outcome into an error answer; the
 * caller goes on after true from ReadIdBody but after false from Answered.
 */
#include "office/office_answers.h"

#include <optional>
#include <string>

#include "common/text.h"
#include "http/answers.h"

namespace varenda::office {

using http::SendError;

bool ReadIdBody(http::TRequestContext& ctx, std::string_view failurePrefix, std::string_view badId, Json& body,
                long long& id) {
  if (Trim(ctx.Request.Body).empty()) {
    SendError(ctx.Response, "بيانات الطلب فارغة", 400);
    return false;
  }
  std::optional<Json> parsed = ParseJson(ctx.Request.Body);
  if (!parsed || !parsed->is_object()) {
    SendError(ctx.Response, "Invalid JSON body", 400);
    return false;
  }
  body = std::move(*parsed);
  // A missing id and one that JsonInteger cannot read both become 0, so the single test below
  // refuses them together with zero and negative ids.
  id = body.contains("id") ? JsonInteger(body["id"]).value_or(0) : 0;
  if (id <= 0) {
    SendError(ctx.Response, std::string(failurePrefix) + std::string(badId), 400);
    return false;
  }
  return true;
}

bool Answered(http::TRequestContext& ctx, const TOfficeOutcome& outcome, std::string_view failurePrefix) {
  if (outcome.Ok())
    return false;
  if (outcome.Status == 500)
    SendError(ctx.Response, std::string(failurePrefix) + outcome.Error, 500);
  else
    SendError(ctx.Response, outcome.Error, outcome.Status);
  return true;
}

}  // namespace varenda::office
