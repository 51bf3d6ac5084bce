#pragma once
// The office area: parent summons and administrative calls, and certificate requests. Both are
// kept in the local store and polled by every open dashboard; no route here opens the school
// database.

namespace varenda {
class TClock;
}
namespace varenda::store {
class TDataStorage;
}
namespace varenda::http {
class TRouteTable;
}

namespace varenda::office {

struct TOfficeServices {
  store::TDataStorage& Storage;
  const TClock& Clock;
};

void AddOfficeRoutes(http::TRouteTable& table, const TOfficeServices& services);
void AddSummonsRoutes(http::TRouteTable& table, const TOfficeServices& services);
void AddCertificateRoutes(http::TRouteTable& table, const TOfficeServices& services);

}  // namespace varenda::office
