#pragma once
// The daily report area: the report of a day or a number, and the saving of its texts.

#include "school/report/daily_report.h"

namespace varenda::http {
class TRouteTable;
}

namespace varenda::school {

void AddReportRoutes(http::TRouteTable& table, const TReportSources& sources);

}  // namespace varenda::school
