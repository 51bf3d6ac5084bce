#pragma once
// Who a summons or a certificate request says made or handled it. For the account roles the
// token says it; only the two office roles may write a name of their choosing.

#include <string>

namespace varenda::auth {
struct TCaller;
}

namespace varenda::office {

// The account's first and last name, trimmed; empty for callers without an account.
std::string AccountName(const auth::TCaller& caller);

// "أستاذ: ", "مشرف: " or "أمانة: " followed by the account's name for the account roles; empty
// for the office roles (and anyone else), whose client text stands.
std::string AccountIdentity(const auth::TCaller& caller);

}  // namespace varenda::office
