/*
 * Turns a request body into JSON or sends the 400 answer itself, so a handler that gets no value
 * must return without answering again.
 */
#include "school/imports/import_bodies.h"

#include "common/text.h"
#include "http/answers.h"
#include "http/request_context.h"

namespace varenda::school {

std::optional<Json> JsonBody(http::TRequestContext& ctx, const char* notJson) {
  if (TrimView(ctx.Request.Body).empty()) {
    http::SendError(ctx.Response, "Empty request body", 400);
    return std::nullopt;
  }
  std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body)
    http::SendError(ctx.Response, notJson, 400);
  return body;
}

}  // namespace varenda::school
