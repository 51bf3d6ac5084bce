/*
 * Loads a message store's file and writes it back as a whole. Rendering joins records that were
 * already turned into text by RenderRecord, so a write does not serialise them again. Persist
 * compares generations to skip a write that another thread's snapshot has already covered.
 */
#include "messaging/store_file.h"

#include "common/clock.h"
#include "common/datetime.h"
#include "common/files.h"
#include "common/text.h"

namespace varenda::messaging {
namespace {

constexpr const char* kIndent = "    ";  // a record sits two levels deep

// Invalid UTF-8 is replaced instead of throwing, so one bad text cannot block the write. An indent
// of -1 gives a single line.
std::string Dump(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

TStoreRead TStoreFile::Load() const {
  TStoreRead read;
  std::error_code code;
  const bool exists = std::filesystem::exists(FPath, code);
  if (code) {
    read.Unreadable = true;
    return read;
  }
  // A missing file is not unreadable: the store starts empty and may create it.
  if (!exists) return read;
  const std::optional<std::string> bytes =
      std::filesystem::is_regular_file(FPath, code) ? ReadFileBytes(FPath) : std::nullopt;
  if (!bytes) {
    read.Unreadable = true;
    return read;
  }
  std::optional<Json> parsed = ParseJson(DecodeTextFile(*bytes));
  if (parsed && parsed->is_object()) {
    read.Content = std::move(parsed);
    return read;
  }
  read.Aside = MoveAside(FPath);
  // Still in place, the file would be replaced by the next write.
  read.Unreadable = read.Aside.empty();
  return read;
}

std::string TStoreFile::RenderRecord(const Json& record) {
  const std::string text = Dump(record, 2);
  // The first line has no newline before it, so its indent is put in here. A member then sits at 4
  // + 2 = 6 spaces. Newlines inside strings are escaped by the dump and stay untouched.
  std::string indented = kIndent;
  indented.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    indented += c;
    if (c == '\n') indented += kIndent;
  }
  return indented;
}

std::string TStoreFile::Render(const TStoreSnapshot& snapshot) const {
  size_t size = 256;
  for (const auto& record : snapshot.Records) size += record->size() + 2;
  std::string text;
  text.reserve(size);
  text += "{\n  \"version\": \"1.0\",\n  \"updated_at\": ";
  const TDateTime now = FClock.Now();
  text += Dump(Json(FormatIso8601(now, LocalUtcOffsetMinutes(now))), -1);
  text += ",\n  \"messages\": ";
  if (snapshot.Records.empty()) {
    text += "[]";
  } else {
    text += "[\n";
    for (size_t i = 0; i < snapshot.Records.size(); ++i) {
      if (i > 0) text += ",\n";
      text += *snapshot.Records[i];
    }
    text += "\n  ]";
  }
  for (const auto& [key, value] : snapshot.Extra.items()) {
    text += ",\n  " + Dump(Json(key), -1) + ": " + Dump(value, -1);
  }
  text += "\n}";
  return text;
}

bool TStoreFile::Persist(std::uint64_t generation, const std::function<TStoreSnapshot()>& take,
                         std::string& error) {
  std::lock_guard lock(FWriteLock);
  // If changes 5 and 6 wait together and the first writes a snapshot at 6, the second returns
  // here.
  if (FWritten >= generation) return true;
  const TStoreSnapshot snapshot = take();
  if (!WriteUtf8BomFile(FPath, Render(snapshot), error)) return false;
  // Set only after a successful write, so a failed one is tried again by the next call.
  FWritten = snapshot.Generation;
  return true;
}

}  // namespace varenda::messaging
