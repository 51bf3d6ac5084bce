#pragma once
// The whole module around the demo school, so that every route finds the tables it reads.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo_school.h"
#include "support/module_harness.h"

namespace varenda::test {

class TDemoHarness {
 public:
  TDemoHarness() : FHarness(std::vector<std::string>{}) {
    demo::TDemoOptions options;
    options.AbsenceSchoolDays = 5;
    std::string error;
    if (!demo::CreateDemoSchool(FHarness.SchoolDbFile(), options, error)) ADD_FAILURE() << error;
    // The calendar fetch would go to the internet.
    FHarness.Config->Update([](config::TServerSettings& s) {
      s.CalendarUpdateServer.clear();
      s.CalendarWebSite.clear();
    });
  }
  TModuleHarness& operator*() { return FHarness; }
  TModuleHarness* operator->() { return &FHarness; }

 private:
  TModuleHarness FHarness;
};

}  // namespace varenda::test
