/*
 * Checks the two ways an integer is read from parsed JSON. JsonInteger refuses a number with a
 * fraction, while JsonTruncatedInteger cuts the fraction off toward zero; neither returns a value
 * that does not fit in a long long.
 */
#include <gtest/gtest.h>

#include <optional>

#include "common/json.h"

namespace varenda {
namespace {

TEST(JsonNumbersTest, IntegersFromAnyJsonNumberWithinRange) {
  struct Case {
    const char* Text;
    std::optional<long long> Exact;      // JsonInteger
    std::optional<long long> Truncated;  // JsonTruncatedInteger
  };
  // A quoted "12" is read by the exact reader and refused by the truncating one. 9.3e18 lies just
  // above 9223372036854775807.
  const Case cases[] = {
      {"42", 42, 42},
      {"-7", -7, -7},
      {"3.7", std::nullopt, 3},
      {"-3.7", std::nullopt, -3},
      {"1e308", std::nullopt, std::nullopt},
      {"-1e308", std::nullopt, std::nullopt},
      {"9223372036854775807", 9223372036854775807LL, 9223372036854775807LL},
      {"18446744073709551615", std::nullopt, std::nullopt},
      {"9.3e18", std::nullopt, std::nullopt},
      {"\"12\"", 12, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const Json value = Json::parse(c.Text);
    EXPECT_EQ(JsonInteger(value), c.Exact) << c.Text;
    EXPECT_EQ(JsonTruncatedInteger(value), c.Truncated) << c.Text;
  }
}

}  // namespace
}  // namespace varenda
