#pragma once
// The game's own settings file, GameUserSettings.ini, in the game's Windows
// "LocalAppData" inside its Proton prefix, and its window mode.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace live {

// A settings file is a few kilobytes; a larger one than this is refused
// rather than read whole.
inline constexpr std::size_t max_game_settings_size = std::size_t{1} << 20;

// <local_app_data>/TheIsle/Saved/Config/WindowsClient/GameUserSettings.ini
std::filesystem::path game_user_settings_path_under(const std::filesystem::path& local_app_data);

// The value of the first line, anywhere in the text, whose key is
// "FullscreenMode" (ASCII case ignored) and whose value is a decimal integer
// with an optional sign that fits 64 bits. Lines end at line feeds (a
// carriage return before one is dropped) and are trimmed of Unicode white
// space, as are key and value. Nothing when the text is not valid UTF-8 or
// no line qualifies.
std::optional<std::int64_t> parse_fullscreen_mode(std::string_view text);

// The game's settings file in its Proton prefix; nothing when the game's
// files cannot be found. The file itself need not exist.
std::optional<std::filesystem::path> game_user_settings_path();

// The window mode the game's settings file holds, when it can be read.
std::optional<std::int64_t> read_fullscreen_mode();

// The window mode in the file at `path`; nothing when it cannot be read or
// is larger than max_game_settings_size.
std::optional<std::int64_t> read_fullscreen_mode_at(const std::filesystem::path& path);

}  // namespace live
