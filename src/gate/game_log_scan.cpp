/*
 * Scans game text files. game_log_text turns a UTF-16LE log that opens with the FF FE mark into
 * UTF-8. find_log_version takes the first ProjectVersion entry with its bracketed line time,
 * vdf_value reads a quoted key and value from a line, and parse_decimal_u64 reads a plain unsigned
 * number. The unnamed-namespace helpers do the UTF-8 encoding, date arithmetic, ASCII trimming and
 * case folding, and nothing here keeps state.
 */
#include "gate/game_log_scan.hpp"

#include <charconv>

#include "common/text.hpp"
#include "gate/version_text.hpp"

namespace {

constexpr std::string_view marker = "LogNetVersion: Set ProjectVersion to ";
// Caps the scan of digits and dots after the marker at 40 bytes.
constexpr std::size_t max_version_run = 40;

// Callers here pass at most U+10FFFF, the largest value a surrogate pair can form, which four
// bytes cover.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::int64_t> signed_field(std::string_view text) {
  // A leading "+" is dropped. from_chars itself accepts "-", so negative fields parse, while an
  // empty field or any stray character fails.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // The year is shifted to start in March so that the leap day falls last. For (1970, 1, 1): y =
  // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 × 146097 + 135080 − 719468 = 0.
  y -= m <= 2;
  // Subtracting 399 makes the division round negative years down, since integer division truncates
  // toward zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<std::int64_t> bracket_time(std::string_view line_head) {
  // The text before the marker must be valid UTF-8 and must open with "[".
  if (utf8_sanitize(line_head) != line_head || line_head.empty() || line_head.front() != '[') return std::nullopt;
  const std::string_view t = line_head.substr(1);
  if (t.size() < 19) return std::nullopt;
  // Fields are read at fixed offsets after the bracket. The bytes between them are not checked, so
  // any separator is accepted.
  const auto year = signed_field(t.substr(0, 4));
  const auto month = signed_field(t.substr(5, 2));
  const auto day = signed_field(t.substr(8, 2));
  const auto hour = signed_field(t.substr(11, 2));
  const auto minute = signed_field(t.substr(14, 2));
  const auto second = signed_field(t.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // A second of 60 is allowed for a leap second, and days are only bounded by 31.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 || *minute < 0 ||
      *minute > 59 || *second < 0 || *second > 60)
    return std::nullopt;
  const std::int64_t time = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  // Times before 1970 give nothing, and find_log_version then falls back on the file time.
  if (time < 0) return std::nullopt;
  return time;
}

std::string_view trim_ascii(std::string_view s) {
  const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

std::string game_log_text(std::string_view data) {
  if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0xFF || static_cast<unsigned char>(data[1]) != 0xFE)
    return std::string(data);
  std::string out;
  out.reserve(data.size());
  // A trailing odd byte is ignored, and the two mark bytes are not converted.
  const std::size_t units = (data.size() - 2) / 2;
  const auto unit = [&](std::size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(data[2 + 2 * i]) |
                                 (static_cast<unsigned char>(data[3 + 2 * i]) << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600. Any lone surrogate becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::optional<LogVersion> find_log_version(std::string_view text, std::int64_t file_time_s) {
  // Only the first marker in the text is used.
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t end = at + marker.size();
  while (end < text.size() && end - (at + marker.size()) < max_version_run &&
         ((text[end] >= '0' && text[end] <= '9') || text[end] == '.'))
    ++end;
  std::string_view version = text.substr(at + marker.size(), end - at - marker.size());
  while (!version.empty() && version.back() == '.') version.remove_suffix(1);
  if (!is_version_text(version)) return std::nullopt;

  // The bracket time is searched for between the start of the marker's line and the marker itself.
  const std::size_t line_start = text.rfind('\n', at);
  const std::size_t from = line_start == std::string_view::npos ? 0 : line_start + 1;
  const auto time = bracket_time(text.substr(from, at - from));
  // Without a readable line time the file time is used, with negative values clamped to 0.
  return LogVersion{std::string(version), time ? *time : (file_time_s < 0 ? 0 : file_time_s)};
}

std::optional<std::string> vdf_value(std::string_view text, std::string_view key) {
  const std::string needle = "\"" + std::string(key) + "\"";
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // After the last line, pos moves past the size, which ends the loop. A text ending in '\n'
    // still visits its empty last line.
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_ascii(line);
    // The needle includes the closing quote, so key "name" does not match "\"names\"". The match
    // ignores ASCII case, and the line must hold more than the key alone.
    if (line.size() <= needle.size() || !starts_with_ignoring_case(line, needle)) continue;
    const std::string_view rest = trim_ascii(line.substr(needle.size()));
    if (rest.empty() || rest.front() != '"') continue;
    // The value runs to the next quote; escapes are not interpreted.
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) continue;
    return std::string(rest.substr(1, close - 1));
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Only digits may follow an optional "+", so "-1" and " 1" give nothing. from_chars then catches
  // overflow past 2^64 − 1.
  for (const char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
