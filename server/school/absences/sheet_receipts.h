#pragma once
// A class sheet sent with an id made in the browser is applied once, whatever number of times it
// arrives: a lost answer, a retry from the browser's queue, two tabs. The sheet's receipt is
// kept with its marks; a sheet sent again is answered with what the first send was, and the
// same id with other content, or from another account, is refused.

#include <optional>
#include <string>

#include "common/json.h"

namespace varenda::auth {
struct TCaller;
}
namespace varenda::http {
struct TResponse;
}
namespace varenda::store {
class TAppliedSheets;
struct TAppliedSheet;
}  // namespace varenda::store

namespace varenda::school {

inline constexpr const char* kSheetIdMember = "sheet_id";
inline constexpr const char* kBadSheetIdText =
    "معرّف الورقة غير صالح: حروف لاتينية وأرقام و- فقط، من 8 إلى 64 حرفاً.";
inline constexpr const char* kSheetReusedText =
    "هذا المعرّف استُعمل لورقة أخرى: لم يُطبَّق شيء. أعد حفظ الورقة من جديد.";
inline constexpr const char* kSheetCheckFailedText =
    "تعذر التحقق من أن الورقة لم تُطبَّق من قبل: لم يُطبَّق شيء، أعد المحاولة بعد قليل.";

struct TSheetReceipt {
  std::string SheetId;
  std::string Account;
  std::string BodyHash;
};

// The receipt of a sheet body that carries an id; nothing when it carries none. An id that is
// not a string of 8 to 64 letters, digits and "-" gives the error kBadSheetIdText.
std::optional<TSheetReceipt> ReceiptOf(const Json& body, const auth::TCaller& caller,
                                       std::string& error);

// Answers the request when the sheet was applied already (its first answer), when the id names
// another sheet or another account's (409), or when the store cannot say (503). False when the
// sheet is new and the caller must apply it.
bool AnswerRepeat(store::TAppliedSheets& applied, const TSheetReceipt& receipt,
                  http::TResponse& response);

store::TAppliedSheet AppliedRecord(const TSheetReceipt& receipt, const Json& answer,
                                   const std::string& appliedAt);

}  // namespace varenda::school
