#pragma once
// What an edit changed, as the audit log keeps it: the members whose values differ, each with its
// value before and after. Secrets (passwords, PINs, tokens, keys) are written as "changed" only.

#include <string>

#include "common/json.h"

namespace varenda::http {
struct TRequestContext;
}

namespace varenda::audit {

// Whether a member's value is a secret, by its name.
bool IsSecretMember(const std::string& key);

// "member: before → after; …" for the top-level members of two objects that differ; "—" stands
// for a member one side lacks. Empty when nothing differs. At most about a thousand characters.
std::string DescribeChange(const Json& before, const Json& after);

// Tells the audit log what the request's edit changed, and the student whose record it is (the
// "ideleve" of either side, when there is one).
void RecordEdit(http::TRequestContext& context, const Json& before, const Json& after);

}  // namespace varenda::audit
