/*
 * Two loose views of dotted version text: a strict shape test for short all-digit versions, and a
 * comparison that reads almost anything, turning unreadable parts into 0.
 */
#include "gate/version_text.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // "1..2" splits into 1, an empty part and 2; text with no separator gives one part, the whole
  // text.
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::uint64_t part_number(std::string_view part) {
  part = trim_white_space(part);
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  std::uint64_t value = 0;
  if (part.empty() || !all_digits(part)) return 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Surrounding white space and one leading + are dropped, so " +3" reads 3. Non-digits, an empty
  // part and a number past 64 bits all read as 0, so "x" and "0" compare equal.
  return error == std::errc{} && end == part.data() + part.size() ? value : 0;
}

}  // namespace

bool is_version_text(std::string_view text) {
  if (text.size() > 24) return false;
  const auto parts = split(text, '.');
  if (parts.size() < 2 || parts.size() > 4) return false;
  return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
    return !part.empty() && part.size() <= 6 && all_digits(part);
  });
}

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  struct Version {
    std::vector<std::uint64_t> numbers;
    std::optional<std::string_view> suffix;
  };
  const auto read = [](std::string_view text) {
    Version v;
    const std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
      v.suffix = text.substr(dash + 1);
      text = text.substr(0, dash);
    }
    for (std::string_view part : split(text, '.')) v.numbers.push_back(part_number(part));
    return v;
  };
  const Version va = read(a), vb = read(b);
  const std::size_t length = std::max(va.numbers.size(), vb.numbers.size());
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint64_t x = i < va.numbers.size() ? va.numbers[i] : 0;
    const std::uint64_t y = i < vb.numbers.size() ? vb.numbers[i] : 0;
    // Missing parts count as 0, so "2.7" equals "2.7.0".
    if (x != y) return x <=> y;
  }
  // Suffixes start at the first dash and compare byte by byte, so "beta.10" sorts before "beta.2".
  // A suffixed version sorts before the same numbers without one.
  if (va.suffix && vb.suffix) return va.suffix->compare(*vb.suffix) <=> 0;
  if (va.suffix) return std::strong_ordering::less;
  if (vb.suffix) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}
