// The platform's transfer lists and its student sheet on any text. The browser extension saves
// whatever the platform answered, and the sheet is a page anyone can download or edit; both are
// read by routes that any logged-in caller (or the open transfers page) sets off.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_writer.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "school/imports/class_guess.h"
#include "school/imports/transfers_document.h"

namespace {

using namespace varenda;
using namespace varenda::school;

void CheckLists(std::string_view text) {
  const std::optional<TPlatformLists> lists = ReadPlatformLists(text);
  if (!lists)
    return;
  std::optional<Json> document = AcceptedTransfers(*lists, "2026-03-01 10:20:30");
  if (!document)
    return;
  fuzz::Check(!(*document)[kIncomingKey].empty() || !(*document)[kOutgoingKey].empty(),
              "an import kept nothing", text);
  GuessTransferClasses(*document, [](const Json& entry) {
    return JsonTextForm(entry.value("matricule", Json(""))) + "م";
  });
  const std::string written = WriteJson(*document);
  for (unsigned char c : written)
    fuzz::Check(c >= 0x20 && c < 0x80, "the document was not written as ASCII", text);
  fuzz::Check(ParseJson(written, kMaxStoredJsonDepth).has_value(),
              "the written document does not read back", text);
}

void CheckSheet(std::string_view text) {
  const std::string sheet = DecodeSheet(text);
  fuzz::Check(fuzz::IsValidUtf8(sheet), "the sheet was not decoded to UTF-8", text);
  for (const std::string& cell : ReadCells(sheet, kMaxRowCells)) {
    fuzz::Check(TrimView(cell).size() == cell.size(), "a cell was not trimmed", text);
    ShortClassName(cell);
  }
  const TStudentSheet index(sheet);
  // Every cell of a row (from one "<tr" to the next) is found by its text, in that row or in an
  // earlier one with the same cell, and the row is read within its window.
  const std::string lower = ToLowerAscii(sheet);
  size_t checked = 0;
  for (size_t row = lower.find("<tr"); row != std::string::npos && checked < 16;) {
    const size_t next = lower.find("<tr", row + 3);
    const std::string_view segment = std::string_view(sheet).substr(
        row, next == std::string::npos ? std::string::npos : next - row);
    for (const std::string& cell : ReadCells(segment, 4)) {
      if (cell.empty())
        continue;
      const auto found = index.RowOf(cell);
      fuzz::Check(found.has_value(), "a cell of a row was not found", text);
      fuzz::Check(found->size() <= kMaxRowCells, "a row had too many cells", text);
      const auto at = [&](size_t i) { return i < found->size() ? (*found)[i] : std::string(); };
      if (IsSecondaryRow(at(kLevelCell), at(kStreamCell)))
        SecondaryClass(at(kLevelCell), at(kStreamCell), at(kSectionCell), {cell, "1 ج م ع ت 1"});
      else
        MiddleClass(at(kLevelCell), at(kStreamCell));
      ++checked;
    }
    row = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckLists(text);
  CheckSheet(text);
  return 0;
}
