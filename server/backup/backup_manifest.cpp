/*
 * Turns a manifest into JSON text and back. Writing accepts whatever the structure holds, while
 * reading is strict about the format number and the file list, and lenient about the descriptive
 * texts. The first problem found ends the parse with a message in error and no manifest, so a
 * caller does not get a partly filled list.
 */
#include "backup/backup_manifest.h"

#include <set>

#include "common/json.h"

namespace varenda::backup {
namespace {

// Upper-case digits are refused because the restore compares digests as plain text, where "AB" and
// "ab" would differ.
bool IsSha256Hex(const std::string& text) {
  if (text.size() != 64)
    return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return true;
}

}  // namespace

const TManifestFile* TManifest::Find(std::string_view path) const {
  for (const TManifestFile& file : Files) {
    if (file.Path == path)
      return &file;
  }
  return nullptr;
}

std::string ManifestText(const TManifest& manifest) {
  Json root = Json::object();
  root["format"] = manifest.Format;
  root["created"] = manifest.Created;
  root["kind"] = manifest.Kind;
  root["version"] = manifest.Version;
  Json school = Json::object();
  school["included"] = manifest.SchoolDbIncluded;
  // The reason is written only when the database was left out, so an included one has no "skipped"
  // member.
  if (!manifest.SchoolDbIncluded)
    school["skipped"] = manifest.SchoolDbSkipped;
  root["school_db"] = school;
  Json files = Json::array();
  for (const TManifestFile& file : manifest.Files) {
    Json entry = Json::object();
    entry["path"] = file.Path;
    entry["size"] = file.Size;
    entry["sha256"] = file.Sha256;
    files.push_back(entry);
  }
  root["files"] = files;
  // The replace handler puts a substitute character where a text is not valid UTF-8. The default
  // handler would throw and no manifest would be written.
  return root.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<TManifest> ParseManifest(std::string_view text, std::string& error) {
  const std::optional<Json> root = ParseJson(text);
  if (!root || !root->is_object()) {
    error = "البيان ليس ملف JSON صالحاً";
    return std::nullopt;
  }
  TManifest manifest;
  // The integer test comes before get, so "1" as a string or 1.5 is reported as an unknown format
  // instead of being converted.
  const auto format = root->find("format");
  if (format == root->end() || !format->is_number_integer() ||
      format->get<long long>() != kManifestFormat) {
    error = "صيغة البيان غير معروفة";
    return std::nullopt;
  }
  // These texts only describe the backup, so a missing one or one of another type becomes empty
  // and does not fail the parse.
  const auto text_of = [&](const char* key) {
    const auto it = root->find(key);
    return it != root->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  manifest.Created = text_of("created");
  manifest.Kind = text_of("kind");
  manifest.Version = text_of("version");
  if (const auto school = root->find("school_db"); school != root->end() && school->is_object()) {
    const auto included = school->find("included");
    // A missing or non-boolean value counts as not included.
    manifest.SchoolDbIncluded =
        included != school->end() && included->is_boolean() && included->get<bool>();
    const auto skipped = school->find("skipped");
    if (skipped != school->end() && skipped->is_string())
      manifest.SchoolDbSkipped = skipped->get<std::string>();
  }
  const auto files = root->find("files");
  if (files == root->end() || !files->is_array()) {
    error = "البيان لا يذكر الملفات";
    return std::nullopt;
  }
  std::set<std::string> seen;
  for (const Json& entry : *files) {
    if (!entry.is_object()) {
      error = "مدخل غير صالح في البيان";
      return std::nullopt;
    }
    const auto path = entry.find("path");
    const auto size = entry.find("size");
    const auto sha = entry.find("sha256");
    // The order matters: each iterator is compared with end() before it is read, and the digest is
    // known to be a string before get. The unsigned test turns away negative and fractional sizes.
    if (path == entry.end() || !path->is_string() || size == entry.end() ||
        !size->is_number_unsigned() || sha == entry.end() || !sha->is_string() ||
        !IsSha256Hex(sha->get<std::string>())) {
      error = "مدخل غير صالح في البيان";
      return std::nullopt;
    }
    TManifestFile file{path->get<std::string>(), size->get<std::uint64_t>(),
                       sha->get<std::string>()};
    // The set copies the path before the entry is moved into the list. Uniqueness matters because
    // Find returns the first match, so a second entry with another size or digest would be ignored
    // there.
    if (!seen.insert(file.Path).second) {
      error = "ملف مذكور مرتين في البيان: " + file.Path;
      return std::nullopt;
    }
    manifest.Files.push_back(std::move(file));
  }
  return manifest;
}

}  // namespace varenda::backup
