#pragma once
// Word lists the demo school draws its invented people from. Names are common Algerian given
// and family names, combined at random; no list entry stands for a real person.

#include <span>
#include <string_view>

namespace varenda::demo {

std::span<const std::string_view> BoyNames();
std::span<const std::string_view> GirlNames();
std::span<const std::string_view> FamilyNames();
// Birth places: communes of the school's wilaya.
std::span<const std::string_view> Communes();
std::span<const std::string_view> Neighbourhoods();
std::span<const std::string_view> FatherJobs();
std::span<const std::string_view> MotherJobs();
std::span<const std::string_view> ChronicDiseases();
std::span<const std::string_view> BloodGroups();
// Invented names of other schools, for previous and next schools of moving students.
std::span<const std::string_view> PrimarySchools();
std::span<const std::string_view> OtherMiddleSchools();

}  // namespace varenda::demo
