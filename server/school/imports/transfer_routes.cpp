/*
 * Serves the accepted transfers and the last student comparison over HTTP, each kept as a file in
 * the data folder. A transfers request reads the stored document or builds a new one from platform
 * lists, fills in the classes, writes the result back and answers with it. When an import yields
 * nothing, the answer falls back to the stored document. Handlers take the document lock
 * themselves and the helpers rely on it being held, so a new caller must lock first and a helper
 * must not lock again.
 */
#include "school/imports/transfer_routes.h"

#include <map>
#include <memory>
#include <mutex>

#include "common/clock.h"
#include "common/files.h"
#include "common/json.h"
#include "common/text.h"
#include "common/text_blocks.h"
#include "http/answers.h"
#include "http/route_table.h"
#include "school/imports/class_guess.h"
#include "school/imports/platform_file.h"
#include "school/imports/transfers_document.h"

namespace varenda::school {
namespace {

namespace fs = std::filesystem;
using http::SendError;
using http::TRequestContext;

// What the routes share besides their services.
struct TTransferState {
  // Held around every read-modify-write of transfers_data.json.
  std::mutex DocumentLock;
  // Held around writing and removing last_comparison.json.
  std::mutex ComparisonLock;
  // Lives as long as the routes do, so a sheet can serve later requests. It is reached only
  // through the callback made in GuessClasses, hence under DocumentLock.
  TStudentSheetCache Sheets;
};

// Every handler works on this context. The shared pointer lets copies of it use the same mutexes,
// which cannot be copied themselves. Copying Services still leaves SchoolDb and Clock as
// references, so both must outlive the route table.
struct TTransferContext {
  TTransferServices Services;
  std::shared_ptr<TTransferState> State;
};

fs::path TransfersFile(const TTransferContext& c) {
  return c.Services.DataDir / kTransfersFileName;
}

fs::path ComparisonFile(const TTransferContext& c) {
  return c.Services.DataDir / kComparisonFileName;
}

// The places are asked for on each call, so a changed download folder is noticed without a
// restart. Calling an unset std::function would throw, hence the test before it.
std::vector<fs::path> Folders(const TTransferContext& c) {
  return DownloadFolders(c.Services.Places ? c.Services.Places() : platform::DownloadPlaces(),
                         c.Services.ExeDir);
}

// Null when the folders hold no platform file.
std::shared_ptr<const TStudentSheet> NewestSheet(const TTransferContext& c) {
  const std::optional<fs::path> file = NewestPlatformFile(Folders(c));
  return file ? c.State->Sheets.Sheet(*file) : nullptr;
}

std::string MemberText(const Json& entry, const char* key) {
  return http::GetJsonString(&entry, key);
}

// Caller holds DocumentLock.
bool GuessClasses(const TTransferContext& c, Json& document) {
  // The guesser gets a callback instead of a sheet, so the folders are searched only when it asks.
  // Both lambdas capture locals by reference and must not be kept beyond this call.
  TClassGuesser guesser([&c] { return NewestSheet(c); }, c.Services.SchoolDb);
  return GuessTransferClasses(document, [&guesser](const Json& entry) {
    return guesser.Guess(MemberText(entry, "matricule"), MemberText(entry, "nom"),
                         MemberText(entry, "prenom"));
  });
}

// The stored document with its classes guessed again (and kept when they changed); the default
// document when there is none that can be read. Caller holds DocumentLock.
Json CurrentDocument(const TTransferContext& c) {
  std::optional<Json> document = ReadTransfersDocument(TransfersFile(c));
  // The default is answered but not written, so a file that cannot be parsed stays on disk until
  // an import replaces it.
  if (!document)
    return DefaultTransfersDocument();
  std::string ignored;
  // A guess that cannot be kept is still answered; the next request guesses again.
  if (document->is_object() && GuessClasses(c, *document))
    WriteTransfersDocument(TransfersFile(c), *document, ignored);
  // Without the move, the whole document would be copied out of the optional.
  return std::move(*document);
}

// The lists of a document, each entry's class set by hand carried over from the one it replaces:
// the platform's next lists must not undo what the office decided.
void KeepHandSetClasses(const std::optional<Json>& previous, Json& document) {
  if (!previous || !previous->is_object())
    return;
  // Class by student number. emplace keeps the first entry it meets and the outgoing list is read
  // first: if 1001 is hand-set to "3A" in outgoing and "2B" in incoming, "3A" goes to both new
  // entries.
  std::map<std::string, std::string> handSet;
  for (const char* key : {kOutgoingKey, kIncomingKey}) {
    const auto list = previous->find(key);
    if (list == previous->end() || !list->is_array())
      continue;
    for (const Json& entry : *list) {
      // An empty class set by hand counts too, because the mark decides and not the class text.
      if (entry.is_object() && MemberText(entry, kManualClassKey) == "1")
        handSet.emplace(Trim(MemberText(entry, "matricule")), MemberText(entry, kClassKey));
    }
  }
  // Entries without a number would share this key, and the class of one would spread to every new
  // transfer that lacks a number.
  handSet.erase("");
  for (const char* key : {kOutgoingKey, kIncomingKey}) {
    const auto list = document.find(key);
    if (list == document.end() || !list->is_array())
      continue;
    for (Json& entry : *list) {
      if (!entry.is_object())
        continue;
      const auto kept = handSet.find(Trim(MemberText(entry, "matricule")));
      if (kept == handSet.end())
        continue;
      entry[kClassKey] = kept->second;
      entry[kManualClassKey] = "1";
    }
  }
}

// The accepted transfers of the platform's lists as the new document; anything short of that
// leaves the stored one as it is. Caller holds DocumentLock.
bool Import(const TTransferContext& c, std::string_view text, Json& imported) {
  const std::optional<TPlatformLists> lists = ReadPlatformLists(text);
  if (!lists)
    return false;
  std::optional<Json> document = AcceptedTransfers(*lists, FormatDateTime(c.Services.Clock.Now()));
  if (!document)
    return false;
  // Must come before the guess, so that the hand-set marks are already in place when classes are
  // guessed, and before the write, which replaces the file the old marks are read from.
  KeepHandSetClasses(ReadTransfersDocument(TransfersFile(c)), *document);
  GuessClasses(c, *document);
  std::string ignored;
  // A failed write counts as no import. The caller then answers what is really stored, not
  // transfers that would be gone at the next request.
  if (!WriteTransfersDocument(TransfersFile(c), *document, ignored))
    return false;
  imported = std::move(*document);
  return true;
}

// One lock covers the attempt and the fallback, so no other request can change the file between
// them. An import that fails is not reported as an error: the client simply receives the stored
// document.
void AnswerImport(const TTransferContext& c, TRequestContext& ctx, std::string_view text) {
  const std::lock_guard lock(c.State->DocumentLock);
  Json document;
  if (!Import(c, text, document))
    document = CurrentDocument(c);
  http::SendJSON(ctx.Response, document);
}

// Names the browser extension saves the platform's lists under: "*transfers_data*.json",
// "*transfert*.json" or "*httpdata*.json", letter case ignored.
bool IsTransfersFileName(const std::string& name) {
  const std::string lower = ToLowerAscii(name);
  if (!EndsWith(lower, ".json"))
    return false;
  // Cuts the five characters of ".json": "Transfers_Data (2).JSON" becomes "transfers_data (2)",
  // which matches. The view points into lower, which must stay alive until the return.
  const std::string_view stem = std::string_view(lower).substr(0, lower.size() - 5);
  return Contains(stem, "transfers_data") || Contains(stem, "transfert") ||
         Contains(stem, "httpdata");
}

std::optional<fs::path> NewestTransfersFile(const std::vector<fs::path>& folders) {
  return NewestFileNamed(folders, IsTransfersFileName);
}

// The file's bytes when it is a regular file no larger than a platform export.
std::optional<std::string> ReadBoundedFile(const fs::path& file) {
  std::error_code ec;
  // file_size answers the largest possible value when it fails, and ec is tested last to catch
  // that failure as well.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxPlatformFileBytes || ec)
    return std::nullopt;
  std::optional<std::string> bytes = ReadFileBytes(file);
  // The file may have grown between the size query and the read, so the limit is checked on the
  // bytes actually read.
  if (!bytes || bytes->size() > kMaxPlatformFileBytes)
    return std::nullopt;
  return bytes;
}

// Needs the lock although it is a GET, since CurrentDocument may write newly guessed classes.
void HandleTransfers(const TTransferContext& c, TRequestContext& ctx) {
  const std::lock_guard lock(c.State->DocumentLock);
  http::SendJSON(ctx.Response, CurrentDocument(c));
}

void HandleSync(const TTransferContext& c, TRequestContext& ctx) {
  AnswerImport(c, ctx, ctx.Request.Body);
}

void HandleLoadLocal(const TTransferContext& c, TRequestContext& ctx) {
  const std::optional<fs::path> file = NewestTransfersFile(Folders(c));
  const std::optional<std::string> bytes = file ? ReadBoundedFile(*file) : std::nullopt;
  // Without a usable file the text is empty, which ReadPlatformLists refuses, so the stored
  // document is answered. The file is read before the lock is taken, so a slow disk does not hold
  // up other transfer requests.
  AnswerImport(c, ctx, bytes ? std::string_view(*bytes) : std::string_view());
}

void HandleUpdateClass(const TTransferContext& c, TRequestContext& ctx) {
  if (Trim(ctx.Request.Body).empty())
    return SendError(ctx.Response, "Empty request body", 400);
  const std::optional<Json> body = ParseJson(ctx.Request.Body);
  if (!body || !body->is_object())
    return SendError(ctx.Response, "Invalid JSON body", 400);
  const std::string number = Trim(MemberText(*body, "matricule"));
  if (number.empty())
    return SendError(ctx.Response, "matricule is required", 400);
  // May be empty: the entry then gets an empty class that is still marked as set by hand.
  const std::string name = Trim(MemberText(*body, kClassKey));

  const std::lock_guard lock(c.State->DocumentLock);
  const fs::path file = TransfersFile(c);
  // ReadTransfersDocument gives the same empty result for a missing and an unreadable file, so
  // existence is asked first to tell 404 from 500.
  if (!FileExists(file))
    return SendError(ctx.Response, "transfers_data.json not found", 404);
  std::optional<Json> document = ReadTransfersDocument(file);
  if (!document || !document->is_object())
    return SendError(ctx.Response, "Corrupt transfers_data.json", 500);
  // Points into document, so the lists must not grow or shrink before the entry is changed. The
  // first match wins, with outgoing searched before incoming.
  Json* transfer = nullptr;
  for (const char* key : {kOutgoingKey, kIncomingKey}) {
    const auto list = document->find(key);
    if (transfer || list == document->end() || !list->is_array())
      continue;
    for (Json& entry : *list) {
      if (entry.is_object() && Trim(MemberText(entry, "matricule")) == number) {
        transfer = &entry;
        break;
      }
    }
  }
  if (!transfer)
    return SendError(ctx.Response, "Student not found in transfers list", 404);
  (*transfer)[kClassKey] = name;
  (*transfer)[kManualClassKey] = "1";
  std::string error;
  // Until this succeeds only the copy in memory has changed; a failure leaves the stored document
  // as it was.
  if (!WriteTransfersDocument(file, *document, error))
    return SendError(ctx.Response, "Failed to save transfers_data.json: " + error, 500);
  Json answer = Json::object();
  answer["status"] = "ok";
  answer["message"] = "تم حفظ وتحديث الفوج التربوي بنجاح";
  answer["matricule"] = number;
  answer[kClassKey] = name;
  http::SendJSON(ctx.Response, answer);
}

// The copy folder when it exists and is another folder than the data folder.
std::optional<fs::path> ComparisonCopy(const TTransferContext& c) {
  const fs::path& folder = c.Services.ComparisonCopyDir;
  std::error_code ec;
  // The folder is never created here, so a missing one just means no copy. equivalent compares the
  // real folders, so two spellings of one path count as the same; it answers false on an error,
  // and the folder then counts as a different one.
  if (folder.empty() || !fs::is_directory(folder, ec) ||
      fs::equivalent(folder, c.Services.DataDir, ec))
    return std::nullopt;
  return folder / kComparisonFileName;
}

// The kept text without its byte-order mark, when there is one that is not blank.
std::optional<std::string> ReadComparison(const fs::path& file) {
  const std::optional<std::string> bytes = ReadBoundedFile(file);
  if (!bytes || TrimView(SkipUtf8Bom(*bytes)).empty())
    return std::nullopt;
  // Saving puts a byte-order mark in front, which many JSON parsers refuse in a response body.
  return std::string(SkipUtf8Bom(*bytes));
}

void HandleGetComparison(const TTransferContext& c, TRequestContext& ctx) {
  std::optional<std::string> text = ReadComparison(ComparisonFile(c));
  if (!text) {
    // The copy stands in when the main file is missing, blank or too large.
    const std::optional<fs::path> copy = ComparisonCopy(c);
    text = copy ? ReadComparison(*copy) : std::nullopt;
  }
  if (!text) {
    Json none = Json::object();
    none["status"] = "none";
    return http::SendJSON(ctx.Response, none);
  }
  TTextBlocks blocks;
  blocks.Append(*text);
  http::SendJSONText(ctx.Response, std::move(blocks));
}

void HandleSaveComparison(const TTransferContext& c, TRequestContext& ctx) {
  if (Trim(ctx.Request.Body).empty())
    return SendError(ctx.Response, "Empty request body", 400);
  const std::lock_guard lock(c.State->ComparisonLock);
  std::string error;
  // The body is kept as sent, without being parsed.
  if (!WriteUtf8BomFile(ComparisonFile(c), ctx.Request.Body, error))
    return SendError(ctx.Response, "Failed to save last_comparison.json: " + error, 500);
  // The copy is for the office's other tools; the comparison itself is kept already.
  if (const std::optional<fs::path> copy = ComparisonCopy(c))
    WriteUtf8BomFile(*copy, ctx.Request.Body, error);
  http::SendSuccess(ctx.Response);
}

void HandleClearComparison(const TTransferContext& c, TRequestContext& ctx) {
  const std::lock_guard lock(c.State->ComparisonLock);
  std::error_code ignored;
  fs::remove(ComparisonFile(c), ignored);
  // The copy has to go as well, or HandleGetComparison would fall back to it and bring the cleared
  // comparison back. Removing a file that is not there is no error.
  if (const std::optional<fs::path> copy = ComparisonCopy(c))
    fs::remove(*copy, ignored);
  http::SendSuccess(ctx.Response);
}

}  // namespace

fs::path DefaultComparisonCopyDir() {
#ifdef _WIN32
  return fs::path(L"D:\\Varenda\\CoreServer");
#else
  // An empty path makes ComparisonCopy answer none.
  return {};
#endif
}

void AddTransferRoutes(http::TRouteTable& table, const TTransferServices& services) {
  using http::Bind;
  using http::TGate;
  using http::TGetKind;
  using http::TMethod;
  // The state is created once per call. Adding the routes twice for one data folder would give two
  // sets of locks that do not exclude each other.
  const TTransferContext context{services, std::make_shared<TTransferState>()};
  const auto add = [&](TMethod method, const char* path, TGate gate,
                       void (*handler)(const TTransferContext&, TRequestContext&)) {
    table.Add({method, {path}, TGetKind::Fixed, std::move(gate), false, Bind(context, handler)});
  };
  // The lists name children, their birth days and schools: never without a login.
  add(TMethod::Get, "/api/transfers", TGate::Auth(), HandleTransfers);
  add(TMethod::Post, "/api/transfers/sync", TGate::Auth(), HandleSync);
  add(TMethod::Post, "/api/transfers/load-local", TGate::Auth(), HandleLoadLocal);
  add(TMethod::Post, "/api/transfers/update-class", TGate::Admin(), HandleUpdateClass);
  add(TMethod::Get, "/api/students/comparison-cache", TGate::Admin(), HandleGetComparison);
  add(TMethod::Post, "/api/students/comparison-cache", TGate::Admin(), HandleSaveComparison);
  add(TMethod::Post, "/api/students/comparison-cache/clear", TGate::Admin(), HandleClearComparison);
}

}  // namespace varenda::school
