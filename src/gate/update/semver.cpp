/*
 * Parses versions of the form major.minor.patch, with an optional "-pre" and "+build", into
 * SemVer, and orders them. Build metadata is checked and then dropped, so it never affects order.
 * semver_newer holds only when both texts parse and the candidate sorts strictly after the current
 * one.
 */
#include "gate/update/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> number(std::string_view s) {
  // Leading zeros are refused: "01" gives nullopt, while "0" is accepted. from_chars also fails on
  // values beyond 64 bits.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always returns at least one part: "" gives {""}, and "1..2" gives {"1","","2"}. The empty parts
// are then refused by is_identifier or number.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Numeric identifiers compare as numbers (they have no leading zeros, so a
// longer one is larger) and come before alphanumeric ones, which compare in
// ASCII order.
std::strong_ordering identifier_order(std::string_view a, std::string_view b) {
  const bool a_num = is_digits(a);
  const bool b_num = is_digits(b);
  if (a_num && b_num) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  // "+" is cut off first so that a dash inside build metadata, as in "1.0.0+a-b", is not read as a
  // pre-release. Only the first dash splits, so "1.0.0-rc-1" has the pre-release "rc-1".
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto part : split_dots(text.substr(plus + 1)))
      if (!is_identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    // "1.0.0-" is refused.
    if (pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  SemVer v;
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto n = number(core[i]);
    if (!n) return std::nullopt;
    *fields[i] = *n;
  }
  if (!pre.empty()) {
    for (const auto part : split_dots(pre)) {
      // Only all-digit identifiers are barred from leading zeros: "rc.01" is refused, while "0a"
      // passes.
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
      v.pre_release.emplace_back(part);
    }
  }
  return v;
}

std::strong_ordering semver_order(const SemVer& a, const SemVer& b) {
  if (const auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A release comes after any of its pre-releases.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  // When the shared identifiers are equal, the longer list sorts later: "1.0.0-alpha" comes before
  // "1.0.0-alpha.1".
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (const auto c = identifier_order(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  return a.pre_release.size() <=> b.pre_release.size();
}

bool semver_newer(std::string_view candidate, std::string_view current) {
  const auto a = parse_semver(candidate);
  const auto b = parse_semver(current);
  // If either text does not parse, the result is false. "1.10.0" is newer than "1.2.0" because 10
  // > 2 as numbers.
  return a && b && semver_order(*a, *b) > 0;
}
