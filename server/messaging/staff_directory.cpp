/*
 * Turns the active accounts of three managers into one list shape, so that chat and mail can
 * address them alike. Lists are built anew at each call, in the order of the accounts.
 */
#include "messaging/staff_directory.h"

#include "auth/account_stores.h"
#include "common/text.h"

namespace varenda::messaging {
namespace {

template <typename TAccount>
std::string DisplayName(const TAccount& account) {
  // Trimmed after joining, so an empty first name with "Ali" gives "Ali", and two empty names give
  // the empty text tested below.
  const std::string name = Trim(account.Prenom + " " + account.Nom);
  return name.empty() ? account.Username : name;
}

}  // namespace

std::vector<TStaffMember> ActiveTeachers(const TMessagingServices& services) {
  std::vector<TStaffMember> members;
  for (const auto& a : services.Teachers.Accounts())
    if (a.Active)
      members.push_back({"prof_" + std::to_string(a.IdProf), DisplayName(a), "أستاذ " + a.Subject});
  return members;
}

std::vector<TStaffMember> ActiveSupervisors(const TMessagingServices& services) {
  std::vector<TStaffMember> members;
  // The prefix keeps equal numbers apart: supervisor 7 is "sup_7", teacher 7 "prof_7".
  for (const auto& a : services.Supervisors.Accounts())
    if (a.Active)
      members.push_back({"sup_" + std::to_string(a.Id), DisplayName(a), a.Rank});
  return members;
}

std::vector<TStaffMember> ActiveSecretariat(const TMessagingServices& services) {
  std::vector<TStaffMember> members;
  for (const auto& a : services.Secretariat.Accounts())
    if (a.Active)
      members.push_back({"sec_" + std::to_string(a.Id), DisplayName(a), a.Title});
  return members;
}

}  // namespace varenda::messaging
