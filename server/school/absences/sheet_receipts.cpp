/*
 * Recognises a class sheet that was already applied and gives it its first answer again. ReceiptOf
 * turns the body into an id, an account and a hash; AnswerRepeat compares them with the stored
 * record; AppliedRecord builds the record to store. The caller must write that record together
 * with the marks, or a retry would be applied twice.
 */
#include "school/absences/sheet_receipts.h"

#include <nlohmann/json.hpp>

#include "auth/caller.h"
#include "common/text_blocks.h"
#include "http/answers.h"
#include "http/http_types.h"
#include "platform/crypto.h"
#include "store/applied_sheets.h"

namespace varenda::school {
namespace {

bool IsSheetId(const std::string& id) {
  if (id.size() < 8 || id.size() > 64) return false;
  for (char c : id) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-') return false;
  }
  return true;
}

// The body's content whatever order its members came in: a browser that sends the same sheet
// again must not be taken for one that sends another.
std::string CanonicalText(const Json& body) {
  // nlohmann::json keeps object members sorted by key, so {"b":1,"a":2} and {"a":2,"b":1} give the
  // same text. The order inside arrays still counts.
  return nlohmann::json::parse(body.dump()).dump();
}

}  // namespace

std::optional<TSheetReceipt> ReceiptOf(const Json& body, const auth::TCaller& caller,
                                       std::string& error) {
  error.clear();
  const auto member = body.find(kSheetIdMember);
  // No id and a bad id both return nothing; only the error text tells them apart, so the caller
  // must look at it.
  if (member == body.end() || member->is_null()) return std::nullopt;
  if (!member->is_string() || !IsSheetId(member->get<std::string>())) {
    error = kBadSheetIdText;
    return std::nullopt;
  }
  return TSheetReceipt{member->get<std::string>(), caller.UserId,
                       platform::Sha256Hex(CanonicalText(body))};
}

bool AnswerRepeat(store::TAppliedSheets& applied, const TSheetReceipt& receipt,
                  http::TResponse& response) {
  std::optional<store::TAppliedSheet> found;
  std::string error;
  if (!applied.Find(receipt.SheetId, found, error)) {
    http::SendError(response, kSheetCheckFailedText, 503);
    return true;
  }
  if (!found) return false;
  if (found->Account != receipt.Account || found->BodyHash != receipt.BodyHash) {
    http::SendError(response, kSheetReusedText, 409);
    return true;
  }
  TTextBlocks text;
  text.Append(found->Answer);
  http::SendJSONText(response, std::move(text));
  return true;
}

store::TAppliedSheet AppliedRecord(const TSheetReceipt& receipt, const Json& answer,
                                   const std::string& appliedAt) {
  return {receipt.SheetId, receipt.Account, receipt.BodyHash, answer.dump(), appliedAt};
}

}  // namespace varenda::school
