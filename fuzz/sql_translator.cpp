// The Access dialect tokenizer and translator on any text. The handlers' SQL is fixed, but a
// dialect slip in a new statement must come back as a TDbError, never as a crash or a rewrite
// that loses text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/datetime.h"
#include "common/text.h"
#include "data/access_sql_translator.h"
#include "data/database.h"
#include "data/sql_tokenizer.h"
#include "fuzz_support.h"

namespace {

using namespace varenda;
using namespace varenda::data;

void CheckTokens(std::string_view sql) {
  const std::vector<TSqlToken> tokens = TokenizeSql(sql);
  std::string joined;
  size_t parameters = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TSqlToken& token = tokens[i];
    fuzz::Check(!token.Text.empty(), "a token is empty", sql);
    // Only a run to the end of the text can be unterminated.
    fuzz::Check(!token.Unterminated || i + 1 == tokens.size(), "an unterminated token is not last",
                sql);
    if (token.Kind == TTokenKind::Parameter) ++parameters;
    joined.append(token.Text);
  }
  fuzz::Check(joined == sql, "the tokens do not give the text back", sql);

  const TPositionalSql positional = ReplaceParametersWithMarkers(sql);
  fuzz::Check(positional.ParamOccurrences.size() == parameters,
              "a parameter was lost on the way to markers", sql);
  fuzz::Check(ListParameterNames(sql).size() <= parameters, "more parameter names than parameters",
              sql);
}

void CheckTranslation(std::string_view sql) {
  TTranslatedSql translated;
  try {
    translated = TranslateAccessSql(sql);
  } catch (const TDbError&) {
    return;  // refused with the engine's message, as Access would refuse it
  }
  for (size_t i = 0; i < translated.ParamNames.size(); ++i) {
    for (size_t k = i + 1; k < translated.ParamNames.size(); ++k) {
      fuzz::Check(!SameText(translated.ParamNames[i], translated.ParamNames[k]),
                  "a parameter name is listed twice", sql);
    }
  }
  // Native SQL keeps everything but the parameters.
  const TTranslatedSql native = TranslateNativeSql(sql);
  if (native.ParamNames.empty()) fuzz::Check(native.Sql == sql, "native SQL was rewritten", sql);
}

void CheckDateLiteral(std::string_view text) {
  std::string iso;
  try {
    iso = AccessDateLiteralToIso(text);
  } catch (const TDbError&) {
    return;
  }
  fuzz::Check(iso.size() == 10 || iso.size() == 19, "a date literal gave a malformed date", text);
  fuzz::Check(ParseIso8601(iso).has_value(), "a date literal gave a date that does not read back",
              text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  CheckTokens(sql);
  CheckTranslation(sql);
  CheckDateLiteral(sql);
  return 0;
}
