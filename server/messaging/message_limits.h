#pragma once
// What one chat message or mail may carry, and how the routes answer a store that refuses a
// change. The bounds are far above what a person writes; they keep one request from making the
// store, which is rewritten whole at every change, hundreds of megabytes.

#include <cstddef>

#include "http/answers.h"
#include "http/route_table.h"
#include "messaging/store_file.h"

namespace varenda::messaging {

inline constexpr size_t kMaxIdChars = 64;     // a target or recipient id
inline constexpr size_t kMaxNameChars = 200;  // a recipient's name as the sender gives it
inline constexpr size_t kMaxSubjectChars = 200;
inline constexpr size_t kMaxBodyChars = 20000;
inline constexpr size_t kMaxFileNameBytes = 255;  // what file systems accept
inline constexpr size_t kMaxGroupRecipients = 1000;

inline constexpr const char* kIdTooLong = "معرف المرسل إليه طويل جداً (64 حرفاً على الأكثر)";
inline constexpr const char* kFileNameTooLong = "اسم الملف المرفق طويل جداً (255 بايت على الأكثر)";

// The handler bound to its services, with a store's refusal answered by its status and text.
template <typename TServices>
http::THandler RefusalsAnswered(const TServices& services,
                                void (*handler)(const TServices&, http::TRequestContext&)) {
  return [services, handler](http::TRequestContext& context) {
    try {
      handler(services, context);
    } catch (const TStoreRefusal& refusal) {
      http::SendError(context.Response, refusal.what(), refusal.Status());
    }
  };
}

}  // namespace varenda::messaging
