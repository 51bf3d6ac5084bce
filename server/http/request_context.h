#pragma once
// Everything one request's handler works with: the request, its answer, the caller the
// dispatcher resolved from the token, and, for routes that ask for it, the school database
// session the dispatcher opened.

#include <functional>
#include <string>

#include "auth/caller.h"
#include "http/http_types.h"

namespace varenda::data {
class TConnection;
class TQuery;
}  // namespace varenda::data

namespace varenda::http {

// What a handler tells the audit log of its edit: the values before and after, and the student
// whose record it was when the request named only the record.
struct TEditNote {
  std::string Change;
  long long Student = 0;
};

struct TRequestContext {
  const TRequest& Request;
  TResponse& Response;
  const auth::TCaller& Caller;
  // Set only while a route with a school database session runs; owned by the dispatcher.
  data::TConnection* Connection = nullptr;
  data::TQuery* Query = nullptr;
  // What an edit changed, for the audit log (audit/audit_change.h); owned by the dispatcher,
  // null when nothing records it.
  TEditNote* Edit = nullptr;

  void NoteEdit(std::string change, long long student) {
    if (Edit == nullptr) return;
    Edit->Change = std::move(change);
    Edit->Student = student;
  }
};

using THandler = std::function<void(TRequestContext&)>;

}  // namespace varenda::http
