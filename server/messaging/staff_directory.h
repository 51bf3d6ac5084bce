#pragma once
// The staff that chat and mail address, as both name them: "prof_<id_prof>", "sup_<id>" and
// "sec_<id>", shown by first and family name (the username when both are empty). Only active
// accounts are listed.

#include <string>
#include <vector>

#include "messaging/messaging_routes.h"

namespace varenda::messaging {

struct TStaffMember {
  std::string Id;
  std::string Name;
  std::string Detail;  // "أستاذ <subject>", the supervisor's rank, the secretariat's title
};

std::vector<TStaffMember> ActiveTeachers(const TMessagingServices& services);
std::vector<TStaffMember> ActiveSupervisors(const TMessagingServices& services);
std::vector<TStaffMember> ActiveSecretariat(const TMessagingServices& services);

}  // namespace varenda::messaging
