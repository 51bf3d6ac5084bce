/*
 * Builds the plain name and the role-marked identity of a caller's account, both testing teacher,
 * supervisor and secretariat in that order.
 */
#include "office/office_identity.h"

#include "auth/caller.h"
#include "auth/secretariat_accounts.h"
#include "auth/supervisor_accounts.h"
#include "auth/teacher_accounts.h"
#include "common/text.h"

namespace varenda::office {

std::string AccountName(const auth::TCaller& caller) {
  // The trim removes the joining space when one part is empty: "" and "B" give "B", and two empty
  // parts give "".
  if (caller.Teacher) return Trim(caller.Teacher->Prenom + " " + caller.Teacher->Nom);
  if (caller.Supervisor) return Trim(caller.Supervisor->Prenom + " " + caller.Supervisor->Nom);
  if (caller.Secretariat) return Trim(caller.Secretariat->Prenom + " " + caller.Secretariat->Nom);
  return std::string();
}

std::string AccountIdentity(const auth::TCaller& caller) {
  if (caller.Teacher) return "أستاذ: " + AccountName(caller);
  if (caller.Supervisor) return "مشرف: " + AccountName(caller);
  if (caller.Secretariat) return "أمانة: " + AccountName(caller);
  return std::string();
}

}  // namespace varenda::office
