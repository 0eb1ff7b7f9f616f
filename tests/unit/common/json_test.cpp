/*
 * Pins the JSON helpers' rules. It covers the exact pretty and compact text, U+FFFD in place of
 * ill-formed UTF-8 on output, and strict parsing with or without a leading byte order mark. It
 * also covers the number kinds json_number accepts and the nesting bound json_max_depth, which
 * holds however large the text is.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <limits>

TEST(JsonRules, PrettyFormKeepsByteOrderNumberKindsAndNoFinalLineFeed) {
  // Keys go in out of order, and the expected text sorts them by raw bytes: uppercase "Beta" comes
  // before "a", and "ab" comes before "alpha".
  Json value = Json::object();
  value["zeta"] = 1.0;
  value["Beta"] = -3;
  value["alpha"] = 7u;
  value["ab"] = Json::array();
  value["a"] = Json::object();
  // NaN has no JSON form and comes out as null, while the double 1.0 keeps its fraction and the
  // integers print without one.
  value["nan"] = std::numeric_limits<double>::quiet_NaN();
  value["texto"] = "ção";
  value["small"] = 0.045;
  // Empty containers print inline as {} and [], non-ASCII text is written unescaped, and the text
  // ends at the closing brace.
  EXPECT_EQ(json_pretty(value),
            "{\n"
            "  \"Beta\": -3,\n"
            "  \"a\": {},\n"
            "  \"ab\": [],\n"
            "  \"alpha\": 7,\n"
            "  \"nan\": null,\n"
            "  \"small\": 0.045,\n"
            "  \"texto\": \"ção\",\n"
            "  \"zeta\": 1.0\n"
            "}");
}

TEST(JsonRules, InvalidUtf8IsReplacedNotThrown) {
  const Json value = std::string("a\xFF" "b");
  // The byte 0xFF is not valid UTF-8, so writing swaps it for the three bytes of U+FFFD instead of
  // throwing.
  EXPECT_EQ(json_text(value), "\"a\xEF\xBF\xBD" "b\"");
  EXPECT_EQ(json_pretty(Json{{"k", std::string("\xC3")}}), "{\n  \"k\": \"\xEF\xBF\xBD\"\n}");
}

TEST(JsonRules, ParseRejectsBadTextAndOptionallyTheByteOrderMark) {
  // These are rejected in turn: empty input, an unclosed object, trailing text, a trailing comma,
  // and a string holding an invalid byte.
  for (const char* bad : {"", "{", "{} x", "[1,]", "\"\xFF\""}) {
    EXPECT_FALSE(json_parse(bad).has_value()) << bad;
  }
  EXPECT_TRUE(json_parse("\xEF\xBB\xBF{}").has_value());
  // The no-BOM parse treats the mark as bad text but still allows white space around the value.
  EXPECT_FALSE(json_parse_no_bom("\xEF\xBB\xBF{}").has_value());
  EXPECT_EQ(*json_parse_no_bom(" {\"a\": 1} "), (Json{{"a", 1}}));
}

TEST(JsonRules, NumberAcceptsEveryNumberKindOnly) {
  EXPECT_EQ(json_number(Json(3u)), 3.0);
  EXPECT_EQ(json_number(Json(-2)), -2.0);
  EXPECT_EQ(json_number(Json(0.5)), 0.5);
  // A numeric string, a boolean and null give no value instead of being converted.
  EXPECT_FALSE(json_number(Json("1")).has_value());
  EXPECT_FALSE(json_number(Json(true)).has_value());
  EXPECT_FALSE(json_number(Json()).has_value());
}

TEST(JsonRules, NestingDeeperThanTheBoundIsInvalidAtAnySize) {
  const auto nested = [](std::size_t depth) {
    // The object is one level, so depth - 1 brackets make a total of depth; for example, depth 3
    // gives {"lang":"en","deep":[[]]}.
    return "{\"lang\":\"en\",\"deep\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(json_parse(nested(json_max_depth)).has_value());
  for (std::size_t depth : {json_max_depth + 1, std::size_t{10'000}, std::size_t{1'000'000}}) {
    EXPECT_FALSE(json_parse(nested(depth)).has_value()) << depth;
  }
  // Unclosed brackets count too, and brackets inside texts (escaped quotes
  // included) do not.
  EXPECT_FALSE(json_parse(std::string(1'000'000, '[')).has_value());
  // The array holds one string that opens with an escaped quote and then 10,000 brackets, so the
  // quote must not end the string early.
  const std::string in_text = "[\"\\\"" + std::string(10'000, '[') + "\"]";
  EXPECT_EQ(json_nesting_depth(in_text), 1u);
  EXPECT_TRUE(json_parse(in_text).has_value());
}
