/*
 * Each operation reads the whole session list from disk, works on that copy and writes the whole
 * list back when it has a change to keep, so no session stays in memory between calls. The public
 * methods take FLock first and hold it until they return. LoadLocked relies on that and does the
 * reading for them; when it fails, its outcome is returned at once and nothing is written over the
 * file.
 */
#include "planning/compensation_store.h"

#include <optional>

#include "common/clock.h"
#include "common/files.h"
#include "common/text.h"

namespace varenda::planning {
namespace {

constexpr const char* kUnreadable =
    "ملف التعويضات تالف ولا يمكن قراءته؛ نُقل جانبًا باسم ";

// 0 stands for "no id", whether the member is missing or yields no integer. Save then falls back
// to the lesson, and ids it gives out start at 1.
long long NumericId(const Json& element) {
  const auto it = element.find("id");
  if (it == element.end()) return 0;
  return JsonTruncatedInteger(*it).value_or(0);
}

std::string TrimmedMember(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return Trim(it->get<std::string>());
}

struct TLessonKey {
  std::string Teacher;
  std::string Date;
  std::string Time;

  static TLessonKey Of(const Json& object) {
    return {TrimmedMember(object, "teacher_name"), TrimmedMember(object, "absence_date"),
            TrimmedMember(object, "absence_time")};
  }
  // Without this check, two sessions that both lack a date and time would compare equal, and one
  // would replace the other.
  bool Complete() const { return !Teacher.empty() && !Date.empty() && !Time.empty(); }
  bool operator==(const TLessonKey&) const = default;
};

}  // namespace

TPlanningOutcome TCompensationStore::LoadLocked(Json& sessions, std::string* fileText) {
  sessions = Json::array();
  if (!FileExists(FFile)) return {};
  const std::optional<std::string> bytes = ReadFileBytes(FFile);
  // A failed read says nothing about the content, so the file stays in place; only text that was
  // read and is not an array gets moved aside.
  if (!bytes) return TPlanningOutcome::Fail(500, "تعذرت قراءة ملف التعويضات");
  const std::string text = DecodeTextFile(*bytes);
  if (fileText != nullptr) *fileText = std::string(SkipUtf8Bom(text));
  if (Trim(text).empty()) return {};
  // The sessions are request bodies kept one level down.
  std::optional<Json> parsed = ParseJson(text, kMaxStoredJsonDepth);
  if (parsed && parsed->is_array()) {
    sessions = std::move(*parsed);
    return {};
  }
  const std::filesystem::path aside = MoveAside(FFile);
  return TPlanningOutcome::Fail(500, kUnreadable + PathToUtf8(aside.filename()));
}

TPlanningOutcome TCompensationStore::ListText() {
  std::lock_guard lock(FLock);
  Json sessions;
  std::string text;
  TPlanningOutcome outcome = LoadLocked(sessions, &text);
  if (!outcome.Ok()) return outcome;
  // The parsed sessions serve only as proof that the text is an array; the text itself is the
  // answer.
  outcome.Answer = Trim(text).empty() ? std::string("[]") : text;
  return outcome;
}

TPlanningOutcome TCompensationStore::Save(Json body) {
  std::lock_guard lock(FLock);
  Json sessions;
  if (TPlanningOutcome loaded = LoadLocked(sessions); !loaded.Ok()) return loaded;

  const long long bodyId = NumericId(body);
  long long id = bodyId;
  const TLessonKey key = TLessonKey::Of(body);
  long long largest = 0;
  std::optional<size_t> replaced;
  for (size_t i = 0; i < sessions.size(); ++i) {
    const Json& element = sessions[i];
    if (!element.is_object()) continue;
    const long long elementId = NumericId(element);
    largest = std::max(largest, elementId);
    if (bodyId > 0 && elementId == bodyId) replaced = i;
    // The lesson counts only when the body has no id. The match's id is kept, so saving the same
    // lesson twice leaves one session.
    if (bodyId == 0 && key.Complete() && TLessonKey::Of(element) == key) {
      replaced = i;
      id = elementId;
    }
  }
  // Reached with 0 when nothing matched or the matched session had no id: ids 3 and 7 on file give
  // 8.
  if (id == 0) id = largest + 1;
  body.erase("id");
  body.erase("updated_at");
  body["id"] = id;
  body["updated_at"] = FormatDateTime(FClock.Now());
  // The old session goes before the new one is appended, so an updated session moves to the end of
  // the array.
  if (replaced) sessions.erase(*replaced);
  sessions.push_back(std::move(body));

  std::string error;
  if (!WriteJsonFile(FFile, sessions, 2, error))
    return TPlanningOutcome::Fail(500, "تعذر حفظ ملف التعويضات: " + error);
  return {200, "", Json{{"success", true}, {"id", id}}};
}

TPlanningOutcome TCompensationStore::Delete(long long id) {
  std::lock_guard lock(FLock);
  if (!FileExists(FFile)) return {200, "", Json{{"success", true}, {"status", "ok"}}};
  Json sessions;
  if (TPlanningOutcome loaded = LoadLocked(sessions); !loaded.Ok()) return loaded;

  bool removed = false;
  // Runs backwards because erasing shifts the later elements down: with ids 5, 7, 5, deleting 5
  // removes index 2, then index 0, and skips none.
  for (size_t i = sessions.size(); i-- > 0;) {
    if (sessions[i].is_object() && NumericId(sessions[i]) == id) {
      sessions.erase(i);
      removed = true;
    }
  }
  std::string error;
  // An unknown id leaves the file untouched and still answers success.
  if (removed && !WriteJsonFile(FFile, sessions, 2, error))
    return TPlanningOutcome::Fail(500, "تعذر حفظ ملف التعويضات: " + error);
  return {200, "", Json{{"success", true}, {"deleted_id", id}}};
}

}  // namespace varenda::planning
