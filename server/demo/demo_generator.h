#pragma once
// Builds the rows of the demo school database in memory; demo_school.cpp writes them.

#include <string>
#include <vector>

#include "demo/demo_schema.h"
#include "demo/demo_school.h"

namespace varenda::demo {

struct TDemoTableRows {
  const TTableDef* Table = nullptr;
  std::vector<TDemoRow> Rows;
};

// Every table of DemoTables(), in the same order, with its rows. False with an error text when
// no timetable could be built for the requested size.
bool GenerateDemoRows(const TDemoOptions& options, std::vector<TDemoTableRows>& tables,
                      std::string& error);

}  // namespace varenda::demo
