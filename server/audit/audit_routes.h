#pragma once
// The director's view of the audit log: filtered by person, day, kind and student, newest
// first, a page at a time. The log has no route that changes it.

namespace varenda::http {
class TRouteTable;
}
namespace varenda::store {
class TAuditLog;
}

namespace varenda::audit {

void AddAuditRoutes(http::TRouteTable& table, store::TAuditLog& log);

}  // namespace varenda::audit
