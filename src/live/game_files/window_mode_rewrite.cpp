/*
 * Rewrites the game's settings text, line by line, so its window mode is borderless. The text is
 * split on line feeds, with a trailing carriage return dropped, and each key line that matches
 * window_mode_keys is replaced. Missing keys go after the settings section header, or, when there
 * is none, at the top under a new header. The lines are then joined again with the separator the
 * text used.
 */
#include "live/game_files/window_mode_rewrite.hpp"

#include <vector>

#include "common/text.hpp"

namespace live {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A final line feed leaves no empty last line, so "a" plus a line feed gives one line;
// ended_with_line_feed puts the end back. Empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace

std::string rewrite_window_mode(std::string_view text) {
  // One CRLF anywhere sets the separator for every line, so mixed line endings come out uniform.
  const std::string_view separator = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  const bool ended_with_line_feed = text.ends_with('\n');
  // A byte-order mark would hide a header on the first line and would end up
  // inside the text when the header is added above it.
  const bool had_mark = text.starts_with(byte_order_mark);
  if (had_mark) text.remove_prefix(byte_order_mark.size());

  std::vector<std::string> lines = split_lines(text);
  std::array<bool, window_mode_keys.size()> present{};
  for (std::string& line : lines) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view key = trim_white_space(std::string_view(line).substr(0, eq));
    for (std::size_t k = 0; k < window_mode_keys.size(); ++k) {
      if (equals_ignoring_ascii_case(key, window_mode_keys[k])) {
        // The whole line is replaced, which drops indentation and anything after the value, and
        // the key takes the canonical spelling from window_mode_keys.
        line = std::string(window_mode_keys[k]) + "=1";
        present[k] = true;
        break;
      }
    }
  }

  std::vector<std::string> added;
  for (std::size_t k = 0; k < window_mode_keys.size(); ++k) {
    if (!present[k]) added.push_back(std::string(window_mode_keys[k]) + "=1");
  }
  if (!added.empty()) {
    auto at = lines.begin();
    for (; at != lines.end(); ++at) {
      // Only the first matching header receives the missing keys.
      if (equals_ignoring_ascii_case(trim_white_space(*at), game_settings_section)) break;
    }
    if (at != lines.end()) {
      lines.insert(at + 1, added.begin(), added.end());
    } else {
      added.insert(added.begin(), std::string(game_settings_section));
      lines.insert(lines.begin(), added.begin(), added.end());
    }
  }

  std::string out(had_mark ? byte_order_mark : "");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(lines[i]);
  }
  if (ended_with_line_feed) out.append(separator);
  return out;
}

}  // namespace live
