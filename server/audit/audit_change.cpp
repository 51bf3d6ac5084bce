/*
 * Turns a record's JSON before and after an edit into one line of text, and hands it with the
 * student's number to the request context. DescribeChange visits the members of the old side, then
 * those only the new side has. For each, Describe compares the two values, skips equal ones and
 * hides secrets by their name.
 */
#include "audit/audit_change.h"

#include "common/text.h"
#include "http/request_context.h"

namespace varenda::audit {
namespace {

constexpr size_t kChangeLength = 1000;
constexpr size_t kValueLength = 120;

// A missing member and a JSON null both read "—", while an empty text reads "" in quotes, so a
// cleared field can be told from an absent one.
std::string Shown(const Json* value) {
  if (value == nullptr || value->is_null())
    return "—";
  std::string text = value->is_string() ? value->get<std::string>() : value->dump();
  if (Utf8Length(text) > kValueLength)
    text = Utf8Substr(text, 0, kValueLength) + "…";
  return text.empty() ? "\"\"" : text;
}

const Json* MemberOf(const Json& object, const std::string& key) {
  if (!object.is_object())
    return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

void Describe(const std::string& key, const Json& before, const Json& after, std::string& out) {
  const Json* was = MemberOf(before, key);
  const Json* is = MemberOf(after, key);
  const bool same =
      (was == nullptr && is == nullptr) || (was != nullptr && is != nullptr && *was == *is);
  if (same)
    return;
  if (!out.empty())
    out += "; ";
  out += key + ": ";
  if (IsSecretMember(key))
    out += "changed";
  else
    out += Shown(was) + " → " + Shown(is);
}

}  // namespace

// The marks match anywhere in the name, so "UserPIN" is secret and so is "shipping", which
// contains "pin".
bool IsSecretMember(const std::string& key) {
  const std::string lower = ToLowerAscii(key);
  for (const char* mark : {"password", "pass", "pin", "token", "secret", "key"}) {
    if (lower.find(mark) != std::string::npos)
      return true;
  }
  return false;
}

std::string DescribeChange(const Json& before, const Json& after) {
  std::string out;
  if (before.is_object())
    for (const auto& member : before.items())
      Describe(member.key(), before, after, out);
  // Members present on both sides were described above; only those new in after are left.
  if (after.is_object())
    for (const auto& member : after.items())
      if (MemberOf(before, member.key()) == nullptr)
        Describe(member.key(), before, after, out);
  if (Utf8Length(out) > kChangeLength)
    out = Utf8Substr(out, 0, kChangeLength) + "…";
  return out;
}

void RecordEdit(http::TRequestContext& context, const Json& before, const Json& after) {
  // The first side with a non-zero number wins, before ahead of after; 0 means no student.
  long long student = 0;
  for (const Json* side : {&before, &after}) {
    const Json* id = MemberOf(*side, "ideleve");
    if (student == 0 && id != nullptr) student = JsonInteger(*id).value_or(0);
  }
  context.NoteEdit(DescribeChange(before, after), student);
}

}  // namespace varenda::audit
