#pragma once
// Routes that tell clients which server they talk to.

namespace varenda::http {
class TRouteTable;
}

namespace varenda::system {

void AddRoutes(http::TRouteTable& table);

}  // namespace varenda::system
