#pragma once
// Everything one request's handler works with: the request, its answer, the caller the
// dispatcher resolved from the token, and, for routes that ask for it, the school database
// session the dispatcher opened.

#include <functional>

#include "auth/caller.h"
#include "http/http_types.h"

namespace varenda::data {
class TConnection;
class TQuery;
}  // namespace varenda::data

namespace varenda::http {

struct TRequestContext {
  const TRequest& Request;
  TResponse& Response;
  const auth::TCaller& Caller;
  // Set only while a route with a school database session runs; owned by the dispatcher.
  data::TConnection* Connection = nullptr;
  data::TQuery* Query = nullptr;
};

using THandler = std::function<void(TRequestContext&)>;

}  // namespace varenda::http
