#pragma once
// The transfers document: the ministry platform's accepted transfer requests between schools,
// students coming in ("incoming_accepted") and students leaving ("outgoing_accepted"), as the
// server keeps them in "transfers_data.json" with the time of the last import ("last_sync").
//
// The browser extension hands the platform's lists over in one of two shapes: an object with
// the two lists, or a raw capture of the platform's HTTP answers (an array whose elements 1 and
// 3 hold the incoming and outgoing answers). A list is made of rows (arrays of cells, as the
// platform shows them) or of transfer objects already converted, which are kept as they are.
//
// Transfer objects hold texts only. Incoming: matricule, nom, prenom, birth_date, niveau,
// original_school, request_date, status_doc, decision; outgoing: matricule, nom, prenom,
// birth_date, niveau, destination_school, request_date, status. Both get "classe" once the class
// of this school is known, and "classe_manual" ("1") when the office set that class by hand, so
// that no later guess replaces or removes it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace varenda::school {

inline constexpr const char* kTransfersFileName = "transfers_data.json";
inline constexpr const char* kIncomingKey = "incoming_accepted";
inline constexpr const char* kOutgoingKey = "outgoing_accepted";
inline constexpr const char* kClassKey = "classe";
inline constexpr const char* kManualClassKey = "classe_manual";

// What the platform writes in a transfer it accepted, in the decision, the document status or the
// status of a row.
inline constexpr std::string_view kAccepted = "مقبول";

// last_sync "", both lists empty.
Json DefaultTransfersDocument();

// The two lists of the platform's raw transfers JSON, rows and objects as they came; a list that
// is missing, or a capture that does not have the expected shape, is empty. Nothing when the text
// is blank or not JSON (nested deeper than a request may be included).
struct TPlatformLists {
  Json Incoming = Json::array();
  Json Outgoing = Json::array();
};
std::optional<TPlatformLists> ReadPlatformLists(std::string_view text);

// A row of at least 9 (incoming) or 8 (outgoing) cells as a transfer object; level and schools
// trimmed, other cells as they are. Cells that are not texts are taken in their text form.
Json IncomingFromRow(const Json& row);
Json OutgoingFromRow(const Json& row);

// The accepted transfers of the lists as a new document stamped with lastSync: incoming rows
// whose decision or document status contains kAccepted, outgoing rows whose status contains it,
// and every object of either list. Nothing when not one transfer was kept, so that an import of a
// list the platform had not accepted anything in leaves the document the office has.
std::optional<Json> AcceptedTransfers(const TPlatformLists& lists, std::string_view lastSync);

// The stored document, its byte-order mark dropped: the parsed value whatever its type. Nothing
// when the file is missing, not a regular file, larger than a platform export may be, or not JSON.
std::optional<Json> ReadTransfersDocument(const std::filesystem::path& file);

// The document as ASCII-only JSON (every character above 127 as \uXXXX), UTF-8 with a
// byte-order mark, replacing the file atomically. False with the reason when it cannot.
bool WriteTransfersDocument(const std::filesystem::path& file, const Json& document,
                            std::string& error);

}  // namespace varenda::school
