#include "live/positions/coordinate_reading.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

constexpr double same_value = 0.000001;
constexpr char32_t minus_sign = 0x2212;

float centre_line(const WordBox& w) { return w.y + w.height * 0.5f; }

// Ascending, with a NaN after every number, so the sorts stay well defined
// whatever the boxes hold.
bool ascending(float a, float b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_minus(char32_t c) { return c == '-' || c == minus_sign; }

// Only digits and separators join the piece before them, and only after a
// digit or separator.
bool ends_numerically(std::string_view text) {
  if (text.empty()) return false;
  const char last = text.back();
  return (last >= '0' && last <= '9') || last == ',' || last == '.';
}

bool is_numeric_fragment(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.';
  });
}

bool joins(const WordBox& piece, const WordBox& word, float unit) {
  return ends_numerically(piece.text) &&
         std::fabs(centre_line(piece) - centre_line(word)) < 0.4f * unit &&
         is_numeric_fragment(word.text) && word.x >= piece.x &&
         word.x - (piece.x + piece.width) < 0.5f * unit;
}

void add_value(std::vector<double>& values, double value) {
  const bool known = std::any_of(values.begin(), values.end(),
                                 [&](double v) { return std::fabs(v - value) < same_value; });
  if (!known) values.push_back(value);
}

std::optional<double> read_decimal(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Decimal {
  double value;
  std::size_t fraction_digits;
};

// A run of digits, "." and "," read as a well-formed decimal: the last
// separator is the decimal one, the other groups thousands.
std::optional<Decimal> read_well_formed(std::u32string_view run, bool negative) {
  while (!run.empty() && (run.back() == '.' || run.back() == ',')) run.remove_suffix(1);
  const std::size_t point = run.find_last_of(U".,");
  if (point == std::u32string_view::npos) return std::nullopt;
  const char32_t decimal = run[point];
  const char32_t thousands = decimal == '.' ? ',' : '.';
  const std::u32string_view whole = run.substr(0, point);
  const std::u32string_view fraction = run.substr(point + 1);
  if (whole.find(decimal) != std::u32string_view::npos) return std::nullopt;
  if (fraction.empty() || fraction.size() > 3) return std::nullopt;

  std::string text;
  std::size_t group_start = 0;
  for (std::size_t i = 0; i <= whole.size(); ++i) {
    if (i < whole.size() && whole[i] != thousands) continue;
    const std::size_t length = i - group_start;
    if (length < 1 || length > 3 || (group_start > 0 && length != 3)) return std::nullopt;
    for (std::size_t g = group_start; g < i; ++g) text.push_back(static_cast<char>(whole[g]));
    group_start = i + 1;
  }
  text.push_back('.');
  for (char32_t c : fraction) text.push_back(static_cast<char>(c));
  const auto value = read_decimal(text);
  if (!value) return std::nullopt;
  return Decimal{negative ? -*value : *value, fraction.size()};
}

// Phase 1: of the well-formed decimals in the text, the first with the
// longest fraction, when that fraction has at least two digits.
void add_well_formed(std::u32string_view text, std::vector<double>& values) {
  std::optional<Decimal> best;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool negative = is_minus(text[i]);
    const std::size_t start = negative ? i + 1 : i;
    if (start >= text.size() || !is_digit(text[start])) {
      ++i;
      continue;
    }
    std::size_t end = start;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.' || text[end] == ',')) ++end;
    const auto found = read_well_formed(text.substr(start, end - start), negative);
    if (found && (!best || found->fraction_digits > best->fraction_digits)) best = found;
    i = end;
  }
  if (best && best->fraction_digits >= 2) add_value(values, best->value);
}

// Phase 2: the first digit string (separators dropped, o read as 0) with one,
// two and three implied decimals, each when it is a plausible coordinate.
void add_bare_digits(std::u32string_view text, std::vector<double>& values) {
  std::size_t i = 0;
  while (i < text.size() && !is_minus(text[i]) && !is_digit(text[i])) ++i;
  if (i == text.size()) return;
  const bool negative = is_minus(text[i]);
  if (negative) ++i;

  std::uint64_t number = 0;
  std::size_t digits = 0;
  for (; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == ',' || c == '.') continue;
    if (!is_digit(c) && c != 'o' && c != 'O') break;
    if (++digits <= 10) number = number * 10 + (is_digit(c) ? c - '0' : 0);
  }
  if (digits < 4 || digits > 10) return;
  double scale = 1;
  for (int implied = 1; implied <= 3; ++implied) {
    scale *= 10;
    const double value = static_cast<double>(number) / scale;
    if (value <= 800000.0) add_value(values, negative ? -value : value);
  }
}

// Lines of words, each sorted left to right, merged into pieces. One piece
// list serves all lines, so the last piece may come from the line above.
std::vector<WordBox> merge_pieces(std::vector<WordBox> words, float unit) {
  std::stable_sort(words.begin(), words.end(), [](const WordBox& a, const WordBox& b) {
    return ascending(centre_line(a), centre_line(b));
  });
  std::vector<WordBox> pieces;
  std::size_t i = 0;
  while (i < words.size()) {
    const float first = centre_line(words[i]);
    std::size_t end = i;
    while (end < words.size() && std::fabs(centre_line(words[end]) - first) < 0.4f * unit) ++end;
    if (end == i) {  // a unit that is not positive, or a centre that is not a number
      ++i;
      continue;
    }
    std::stable_sort(words.begin() + static_cast<std::ptrdiff_t>(i),
                     words.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const WordBox& a, const WordBox& b) { return ascending(a.x, b.x); });
    for (std::size_t w = i; w < end; ++w) {
      WordBox& word = words[w];
      if (!pieces.empty() && joins(pieces.back(), word, unit)) {
        WordBox& piece = pieces.back();
        piece.text += word.text;
        piece.width = word.x + word.width - piece.x;
      } else {
        pieces.push_back(std::move(word));
      }
    }
    i = end;
  }
  return pieces;
}

}  // namespace

std::optional<ParsedNumbers> parse_coordinate_piece(const WordBox& piece) {
  const std::u32string text = utf8_decode(piece.text);
  ParsedNumbers parsed;
  add_well_formed(text, parsed.values);
  add_bare_digits(text, parsed.values);
  if (parsed.values.empty()) return std::nullopt;
  parsed.x = piece.x;
  parsed.cy = centre_line(piece);
  return parsed;
}

std::vector<TabPositionCandidate> group_ocr_numbers(const std::vector<WordBox>& words,
                                                    float line_unit) {
  std::vector<ParsedNumbers> numbers;
  for (const WordBox& piece : merge_pieces(words, line_unit)) {
    if (auto parsed = parse_coordinate_piece(piece)) numbers.push_back(std::move(*parsed));
  }

  // Every value of a piece with every value of a piece on the line below,
  // close to it horizontally. Adding stops at 32 distinct candidates: the
  // first 32 are all that is kept, however many more there would be.
  std::vector<TabPositionCandidate> candidates;
  const auto known = [&](double a, double b) {
    return std::any_of(candidates.begin(), candidates.end(), [&](const TabPositionCandidate& c) {
      return std::fabs(c.first - a) < same_value && std::fabs(c.second - b) < same_value;
    });
  };
  for (std::size_t e = 0; e < numbers.size(); ++e) {
    for (std::size_t p = 0; p < numbers.size(); ++p) {
      const ParsedNumbers& upper = numbers[e];
      const ParsedNumbers& lower = numbers[p];
      const float drop = lower.cy - upper.cy;
      if (p == e || !(0.6f * line_unit < drop && drop < 1.8f * line_unit) ||
          !(std::fabs(lower.x - upper.x) < 4.0f * line_unit)) {
        continue;
      }
      for (double a : upper.values) {
        for (double b : lower.values) {
          if (known(a, b)) continue;
          candidates.push_back({a, b});
          if (candidates.size() == max_tab_candidates) return candidates;
        }
      }
    }
  }
  return candidates;
}
