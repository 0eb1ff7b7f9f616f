/*
 * Implements the field cleaners declared beside it. Identifiers are cut to 40 characters and
 * mapped onto a lowercase alphabet. Messages are cut, blanked of control bytes, stripped of the
 * user names in folder paths and trimmed. Numbers are range-checked and rounded. The two text
 * passes in the unnamed namespace serve sanitize_message only, and every function works on its
 * arguments alone with no shared state.
 */
#include "gate/diag/sanitize.hpp"

#include <array>
#include <cmath>

#include "common/text.hpp"

namespace diag {
namespace {

constexpr std::size_t identifier_chars = 40;
// The input is cut to 400 characters before cleaning and the result to 200 after, so the blanking
// and replacement passes always see a bounded text.
constexpr std::size_t message_chars_in = 400;
constexpr std::size_t message_chars_out = 200;

// Folder markers after which a path names the user. Removable drives are
// mounted under "/media/<user>/" and "/run/media/<user>/" (the latter holds
// the former marker). Proton paths carry the Linux user name after "\home\"
// or "\media\" as well.
constexpr std::array<std::string_view, 7> user_markers = {
    "\\users\\", "/users/", "\\documents and settings\\", "/home/", "\\home\\", "/media/", "\\media\\"};

// A blank from blank_controls also ends a user name, which is why sanitize_message blanks controls
// before replacing names: a tab or newline after the name then stops the skip.
bool ends_user_segment(char c) { return c == ' ' || c == '"' || c == '\'' || c == '/' || c == '\\'; }

// C0 controls, DEL and the C1 controls (U+0080..U+009F, two bytes each)
// become one blank each.
std::string blank_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back(' ');
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string without_user_names(const std::string& text) {
  // Only ASCII capitals change and each stays one byte, so every position in `lower` matches the
  // same byte in `text`.
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool matched = false;
    for (std::string_view marker : user_markers) {
      if (std::string_view(lower).substr(i, marker.size()) != marker) continue;
      // The marker keeps its original case, and everything after it up to the ending character is
      // dropped while that character is kept. For example, "C:\Users\abc\save" becomes
      // "C:\Users\<usuario>\save".
      out.append(text, i, marker.size());
      out.append("<usuario>");
      i += marker.size();
      while (i < text.size() && !ends_user_segment(text[i])) ++i;
      matched = true;
      break;
    }
    if (!matched) out.push_back(text[i++]);
  }
  return out;
}

}  // namespace

void push_chars_limited(std::string& target, std::string_view source, std::size_t n) {
  if (n == 0) return;
  target.append(utf8_truncate(source, n));
}

std::optional<Json> sanitize_identifier(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  // The text is cut to 40 characters before mapping, so 50 letters yield 40. Each non-ASCII
  // character becomes a single "_".
  const std::u32string chars = utf8_decode(utf8_truncate(value.get_ref<const std::string&>(), identifier_chars));
  std::string out;
  out.reserve(chars.size());
  for (const char32_t c : chars) {
    if (c >= U'A' && c <= U'Z') out.push_back(static_cast<char>(c - U'A' + U'a'));
    else if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'.' || c == U'_')
      out.push_back(static_cast<char>(c));
    else out.push_back('_');
  }
  if (out.empty()) return std::nullopt;
  return Json(std::move(out));
}

std::optional<Json> sanitize_message(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string first = utf8_sanitize(utf8_truncate(value.get_ref<const std::string&>(), message_chars_in));
  const std::string cleaned = without_user_names(blank_controls(first));
  std::string out;
  // Trimming comes after the replacement and before the final cut, so leading blanks left by
  // former controls do not use up the 200 characters.
  push_chars_limited(out, trim_white_space(cleaned), message_chars_out);
  if (out.empty()) return std::nullopt;
  return Json(std::move(out));
}

std::optional<Json> sanitize_number(const Json& value, double minimum, double maximum, bool strict) {
  // A null passes through as null only when `strict` is false.
  if (value.is_null()) return strict ? std::nullopt : std::optional<Json>(Json(nullptr));
  const auto number = json_number(value);
  if (!number || !std::isfinite(*number) || *number < minimum || *number > maximum) return std::nullopt;
  // For example, 1.23456 becomes 1234.56, rounds to 1235 and ends as 1.235.
  return Json(std::round(*number * 1000.0) / 1000.0);
}

}  // namespace diag
