/*
 * Turns the platform's transfer lists into the document the server keeps, and moves that document
 * to and from disk. ReadPlatformLists finds the two lists in whichever shape they came, and
 * AcceptedTransfers then filters the rows and converts them to objects. A list that cannot be
 * found becomes an empty one instead of an error, so it is AcceptedTransfers that turns down an
 * import with nothing in it.
 */
#include "school/imports/transfers_document.h"

#include "common/files.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "school/imports/platform_file.h"

namespace varenda::school {
namespace fs = std::filesystem;
namespace {

// at throws when the index is past the end, so callers check the row's length first.
std::string Cell(const Json& row, size_t index) {
  return JsonTextForm(row.at(index));
}

// The pointer leads into the object and is valid only while that object lives. Null for anything
// but an object, which lets lookups be chained on input of unknown shape.
const Json* Member(const Json& object, const char* key) {
  if (!object.is_object())
    return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The first of the keys the object has, when it is a list.
Json ListOf(const Json& object, const char* key, const char* otherKey) {
  // The second key is tried only when the first is absent: a first key holding null gives an empty
  // list even if the second holds rows.
  const Json* list = Member(object, key);
  if (!list)
    list = Member(object, otherKey);
  return list && list->is_array() ? *list : Json::array();
}

// One answer of the capture: response.content[0].content is the platform's JSON answer as text,
// and its "data" the list.
Json ListOfCapture(const Json& capture) {
  const Json* response = Member(capture, "response");
  const Json* content = response ? Member(*response, "content") : nullptr;
  if (!content || !content->is_array() || content->empty())
    return Json::array();
  const Json* text = Member(content->front(), "content");
  if (!text || !text->is_string())
    return Json::array();
  // The answer is JSON stored as a string inside the capture, so it needs a parse of its own. data
  // points into this local value, which is why the list is returned as a copy.
  const std::optional<Json> answer = ParseJson(text->get_ref<const std::string&>());
  const Json* data = answer ? Member(*answer, "data") : nullptr;
  return data && data->is_array() ? *data : Json::array();
}

bool CellContains(const Json& row, size_t index, std::string_view part) {
  return Contains(Cell(row, index), part);
}

}  // namespace

Json DefaultTransfersDocument() {
  Json document = Json::object();
  document["last_sync"] = "";
  document[kIncomingKey] = Json::array();
  document[kOutgoingKey] = Json::array();
  return document;
}

std::optional<TPlatformLists> ReadPlatformLists(std::string_view text) {
  if (TrimView(SkipUtf8Bom(text)).empty())
    return std::nullopt;
  const std::optional<Json> json = ParseJson(text);
  if (!json)
    return std::nullopt;
  TPlatformLists lists;
  if (json->is_object()) {
    lists.Incoming = ListOf(*json, "incoming", kIncomingKey);
    // More than three elements are needed because index 3 is read. A shorter array, or a bare
    // number or text, leaves both lists empty but still counts as read.
    lists.Outgoing = ListOf(*json, "outgoing", kOutgoingKey);
  } else if (json->is_array() && json->size() > 3) {
    lists.Incoming = ListOfCapture((*json)[1]);
    lists.Outgoing = ListOfCapture((*json)[3]);
  }
  return lists;
}

// The cells both lists begin with: the student and the level.
Json StudentOfRow(const Json& row) {
  // Reads cells 0 to 4, so the row needs at least five.
  Json transfer = Json::object();
  transfer["matricule"] = Cell(row, 0);
  transfer["nom"] = Cell(row, 1);
  transfer["prenom"] = Cell(row, 2);
  transfer["birth_date"] = Cell(row, 3);
  transfer["niveau"] = Trim(Cell(row, 4));
  return transfer;
}

Json IncomingFromRow(const Json& row) {
  Json transfer = StudentOfRow(row);
  transfer["original_school"] = Trim(Cell(row, 5));
  transfer["request_date"] = Cell(row, 6);
  transfer["status_doc"] = Cell(row, 7);
  transfer["decision"] = Cell(row, 8);
  return transfer;
}

Json OutgoingFromRow(const Json& row) {
  Json transfer = StudentOfRow(row);
  transfer["destination_school"] = Trim(Cell(row, 5));
  transfer["request_date"] = Cell(row, 6);
  transfer["status"] = Cell(row, 7);
  return transfer;
}

std::optional<Json> AcceptedTransfers(const TPlatformLists& lists, std::string_view lastSync) {
  Json document = Json::object();
  document["last_sync"] = std::string(lastSync);
  Json incoming = Json::array();
  for (const Json& element : lists.Incoming) {
    // Objects carry no check of their status. A row needs nine cells because index 8 is read: with
    // kAccepted in cell 7 and a blank cell 8 it is kept, while a row of eight cells is skipped
    // whatever it says.
    if (element.is_object())
      incoming.push_back(element);
    else if (element.is_array() && element.size() > 8 &&
             (CellContains(element, 8, kAccepted) || CellContains(element, 7, kAccepted)))
      incoming.push_back(IncomingFromRow(element));
  }
  Json outgoing = Json::array();
  for (const Json& element : lists.Outgoing) {
    if (element.is_object())
      outgoing.push_back(element);
    else if (element.is_array() && element.size() > 7 && CellContains(element, 7, kAccepted))
      outgoing.push_back(OutgoingFromRow(element));
  }
  if (incoming.empty() && outgoing.empty())
    return std::nullopt;
  document[kIncomingKey] = std::move(incoming);
  document[kOutgoingKey] = std::move(outgoing);
  return document;
}

std::optional<Json> ReadTransfersDocument(const fs::path& file) {
  std::error_code ec;
  // A failed size query gives the largest possible value or sets ec; either way the file is
  // refused before it is read.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxPlatformFileBytes || ec)
    return std::nullopt;
  const std::optional<std::string> bytes = ReadFileBytes(file);
  if (!bytes)
    return std::nullopt;
  // Objects kept from an import sit two levels inside the document's own frame.
  return ParseJson(*bytes, kMaxStoredJsonDepth);
}

bool WriteTransfersDocument(const fs::path& file, const Json& document, std::string& error) {
  return WriteUtf8BomFile(file, WriteJson(document), error);
}

}  // namespace varenda::school
