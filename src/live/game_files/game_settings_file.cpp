/*
 * Locates GameUserSettings.ini under the game's LocalAppData and reads its FullscreenMode.
 * read_fullscreen_mode finds the path through locate_game_files, read_fullscreen_mode_at reads at
 * most max_game_settings_size bytes, and parse_fullscreen_mode scans the text line by line,
 * matching the key without ASCII case and parsing the value through decimal.
 */
#include "live/game_files/game_settings_file.hpp"

#include <charconv>

#include "common/file_io.hpp"
#include "common/text.hpp"
#include "platform/game_files.hpp"

namespace live {
namespace {

bool equals_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A-Z is folded, so other bytes, UTF-8 included, must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::int64_t> decimal(std::string_view text) {
  // from_chars takes a "-" but not a "+"; a "+" may not carry a second sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Refuses "+-1" and "++1"; from_chars alone would accept the "-1" left after the "+".
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text after the digits ("1x") or a value beyond int64 rejects the value.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::filesystem::path game_user_settings_path_under(const std::filesystem::path& local_app_data) {
  return local_app_data / "TheIsle" / "Saved" / "Config" / "WindowsClient" / "GameUserSettings.ini";
}

std::optional<std::int64_t> parse_fullscreen_mode(std::string_view text) {
  // Any invalid UTF-8 anywhere rejects the whole text, not just its line.
  if (utf8_sanitize(text) != text) return std::nullopt;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!equals_ascii_case(trim_white_space(line.substr(0, eq)), "FullscreenMode")) continue;
    // A matching key with an unusable value is skipped and the scan goes on: "FullscreenMode=x"
    // then "fullscreenmode = 1" gives 1.
    if (const auto value = decimal(trim_white_space(line.substr(eq + 1)))) return value;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> game_user_settings_path() {
  const auto files = locate_game_files();
  if (!files) return std::nullopt;
  return game_user_settings_path_under(files->local_app_data);
}

std::optional<std::int64_t> read_fullscreen_mode() {
  const auto path = game_user_settings_path();
  if (!path) return std::nullopt;
  return read_fullscreen_mode_at(*path);
}

std::optional<std::int64_t> read_fullscreen_mode_at(const std::filesystem::path& path) {
  const auto text = read_file_up_to(path, max_game_settings_size);
  if (!text) return std::nullopt;
  return parse_fullscreen_mode(*text);
}

}  // namespace live
