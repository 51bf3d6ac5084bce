#include "common/json.h"

#include "common/files.h"
#include "common/json_writer.h"
#include "common/text.h"

namespace varenda {

std::optional<Json> ParseJson(std::string_view text) {
  text = SkipUtf8Bom(text);
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

std::string JsonTextForm(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::null:
      return {};
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return value.dump();
    default:
      return WriteJson(value);
  }
}

bool WriteJsonFile(const std::filesystem::path& path, const Json& value, int indent,
                   std::string& error) {
  const std::string text = value.dump(indent, ' ', false, Json::error_handler_t::replace);
  return WriteUtf8BomFile(path, text, error);
}

}  // namespace varenda
