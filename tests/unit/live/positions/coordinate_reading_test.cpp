/*
 * Checks how OCR'd words become coordinate pairs. parse_coordinate_piece turns one word's text
 * into candidate values. group_ocr_numbers joins nearby numeric fragments on a line, pairs each
 * piece's values with those of a piece on the line below, and returns distinct (first, second)
 * candidates. Geometry is given in multiples of a unit u, and the word helper builds zero-height
 * boxes so each y is an exact centre line.
 */
#include "live/positions/coordinate_reading.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The unit passed to group_ocr_numbers; every gap and offset in the cases below is a multiple of
// it.
constexpr float u = 24.0f;

// A word whose centre line is `cy` (height 0 keeps the box arithmetic exact).
WordBox word(std::string text, float x, float cy, float width = 20.0f) {
  return WordBox{std::move(text), x, cy, width, 0.0f};
}

// Values of a single word, or an empty list when the word yields no reading at all.
std::vector<double> values_of(const std::string& text) {
  const auto parsed = parse_coordinate_piece(word(text, 0, 0));
  return parsed ? parsed->values : std::vector<double>{};
}

void expect_values(const std::vector<double>& got, const std::vector<double>& want,
                   const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << what << " #" << i;
}

// Only the upper values, in the order the candidates come back.
std::vector<double> firsts(const std::vector<TabPositionCandidate>& candidates) {
  std::vector<double> out;
  for (const auto& c : candidates) out.push_back(c.first);
  return out;
}

}  // namespace

// Traced on the first case: "12,345.67" gives 12345.67 as written, then its digits 1234567 read
// with one, two and three decimals: 123456.7, 12345.67 again (kept once) and 1234.567. Bare-digit
// readings above 800000 are dropped, so "8000000" keeps 800000 but "8000001" loses 800000.1. Fewer
// than four digits give no bare reading, as "12.5" and "123" show.
TEST(CoordinatePiece, ReadsWellFormedDecimalsThenBareDigits) {
  struct Case {
    std::string text;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"12,345.67", {12345.67, 123456.7, 1234.567}},
      {"12345.67", {123456.7, 12345.67, 1234.567}},
      {"\u22121.234,5", {-1234.5, -123.45, -12.345}},  // one decimal is not enough for phase 1
      {"1o.5o", {105, 10.5, 1.05}},                    // o read as zero
      {"O1234", {123.4, 12.34, 1.234}},
      {"12.34 5.678", {5.678, 123.4, 12.34, 1.234}},   // the longest fraction wins
      {"12.34 5.67", {12.34, 123.4, 1.234}},            // the first of equally long ones
      {"12.5", {}},                                     // one decimal, three digits: nothing
      {"8000000", {800000, 80000, 8000}},               // 800000 itself is plausible
      {"8000001", {80000.01, 8000.001}},
      {"-0.50", {-0.5}},
      {"1.234.567,89", {1234567.89, 123456.789}},      // 12345678.9 is too far out
      {"\xFF" "12.345", {12.345, 1234.5, 123.45}},      // ill-formed bytes are just other characters
      {"123", {}},
      {"12345678901", {}},
      {"9999999999", {}},                               // all three readings exceed 800000
      {"1.2.3", {}},
      {"a-b12", {}},                                    // the first sign has no digits after it
      {"", {}},
  };
  for (const auto& c : cases) expect_values(values_of(c.text), c.values, c.text);
  // A word with no reading gives no value, not an empty list of values.
  EXPECT_FALSE(parse_coordinate_piece(word("123", 0, 0)).has_value());
}

// "12" ends at x 120, so a gap of 0.4u (9.6) joins it to "345.6" in either input order, and the
// digits 123456 read as 12345.6, 1234.56 and 123.456. At 0.5u the "12" stays alone and, with two
// digits, yields nothing.
TEST(CoordinateReading, MergesFragmentsOnlyWhenCloseAndNumeric) {
  const std::vector<double> merged = {12345.6, 1234.56, 123.456};
  struct Case {
    const char* name;
    std::vector<WordBox> upper;
    std::vector<double> firsts;
  };
  const Case cases[] = {
      {"gap of 0.4u merges", {word("12", 100, 0), word("345.6", 120 + 0.4f * u, 0)}, merged},
      {"given right to left", {word("345.6", 120 + 0.4f * u, 0), word("12", 100, 0)}, merged},
      {"gap of 0.5u stays apart", {word("12", 100, 0), word("345.6", 120 + 0.5f * u, 0)},
       {345.6, 34.56, 3.456}},
      {"a colon never joins", {word("12", 100, 0), word(":345.67", 122, 0)},
       {345.67, 3456.7, 34.567}},
      {"nothing joins a letter", {word("1234o", 100, 0), word("5.67", 122, 0)},
       {1234.0, 123.4, 12.34, 5.67}},
      // The line below starts 0.5u down, yet its first word still joins the
      // piece that ended the line above, 0.3u down.
      {"the last piece may come from the line above",
       {word("x", 0, 0), word("12", 100, 0.3f * u), word("345.6", 120, 0.5f * u)}, merged},
  };
  for (const auto& c : cases) {
    std::vector<WordBox> words = c.upper;
    // Its three digits allow only the reading 1.25, so every candidate's second value is 1.25.
    words.push_back(word("1.25", 100, 1.5f * u));  // one value on the line below
    const auto found = group_ocr_numbers(words, u);
    expect_values(firsts(found), c.firsts, c.name);
    for (const auto& candidate : found) EXPECT_DOUBLE_EQ(candidate.second, 1.25) << c.name;
  }
}

// The paired word must lie more than 0.6u and at most 1.7u down, and less than 4u to either side.
// "2.50" reads only as 2.5, so a pairing gives exactly one candidate.
TEST(CoordinateReading, PairsOnlyTheLineJustBelowAndNearby) {
  struct Case {
    const char* name;
    float dx, dy;
    bool paired;
  };
  const Case cases[] = {
      {"0.6u below", 0, 0.6f * u, false},     {"just over 0.6u below", 0, 0.61f * u, true},
      {"1.7u below", 0, 1.7f * u, true},      {"1.8u below", 0, 1.8f * u, false},
      {"4u aside", 4.0f * u, u, false},       {"3.9u aside", 3.9f * u, u, true},
      {"4u aside to the left", -4.0f * u, u, false},
  };
  for (const auto& c : cases) {
    const auto found = group_ocr_numbers({word("2.50", 0, 0), word("7.25", c.dx, c.dy)}, u);
    ASSERT_EQ(found.size(), c.paired ? 1u : 0u) << c.name;
    if (c.paired) {
      EXPECT_DOUBLE_EQ(found[0].first, 2.5) << c.name;
      EXPECT_DOUBLE_EQ(found[0].second, 7.25) << c.name;
    }
  }
}

// Columns are 1000 apart, so they never pair with each other. Each column's 16 candidates come
// together: 0..15 are column 1, ending with (1.134, 4.121), and 16..31 are column 2, so column 3
// is cut off.
TEST(CoordinateReading, KeepsTheFirst32DistinctCandidates) {
  // Each piece yields four values, so each stacked pair gives 16 candidates.
  // "11.34 5.671" gives 5.671, 113.4, 11.34 and 1.134.
  std::vector<WordBox> words;
  for (int column = 1; column <= 3; ++column) {
    const std::string c = std::to_string(column);
    const auto x = static_cast<float>(1000 * column);
    words.push_back(word("1" + c + ".34 5.67" + c, x, 0, 90));
    words.push_back(word("4" + c + ".21 8.76" + c, x, u, 90));
  }
  const auto found = group_ocr_numbers(words, u);
  ASSERT_EQ(found.size(), 32u);
  EXPECT_DOUBLE_EQ(found[0].first, 5.671);
  EXPECT_DOUBLE_EQ(found[0].second, 8.761);
  EXPECT_DOUBLE_EQ(found[15].first, 1.134);
  EXPECT_DOUBLE_EQ(found[15].second, 4.121);
  EXPECT_DOUBLE_EQ(found[31].first, 1.234);
  EXPECT_DOUBLE_EQ(found[31].second, 4.221);

  // The same numbers twice give each candidate once.
  const auto twice = group_ocr_numbers({word("2.50", 0, 0), word("2.50", 500, 0),
                                        word("7.25", 0, u), word("7.25", 500, u)},
                                       u);
  EXPECT_EQ(twice.size(), 1u);
}

// A unit that is zero, negative or NaN, an empty word list, or NaN word positions each yield no
// candidates. The same stacked words with unit u give one.
TEST(CoordinateReading, NoUnitOrNoNumbersGivesNothing) {
  const std::vector<WordBox> stacked = {word("2.50", 0, 0), word("7.25", 0, u)};
  ASSERT_EQ(group_ocr_numbers(stacked, u).size(), 1u);
  EXPECT_TRUE(group_ocr_numbers(stacked, 0.0f).empty());
  EXPECT_TRUE(group_ocr_numbers(stacked, -u).empty());
  EXPECT_TRUE(group_ocr_numbers(stacked, std::numeric_limits<float>::quiet_NaN()).empty());
  EXPECT_TRUE(group_ocr_numbers({}, u).empty());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(group_ocr_numbers({word("2.50", nan, nan), word("7.25", 0, nan)}, u).empty());
}
