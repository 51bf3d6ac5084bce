#pragma once
// Everything one request's handler works with: the request, its answer, the process-wide
// objects and, for routes that ask for it, the school database session the dispatcher opened.

#include "http/http_types.h"
#include "http/services.h"

namespace varenda::data {
class TConnection;
class TQuery;
}  // namespace varenda::data

namespace varenda::http {

struct TRequestContext {
  const TRequest& Request;
  TResponse& Response;
  const TServices& Services;
  // Set only while a route with a school database session runs; owned by the dispatcher.
  data::TConnection* Connection = nullptr;
  data::TQuery* Query = nullptr;
};

using THandler = void (*)(TRequestContext&);

}  // namespace varenda::http
