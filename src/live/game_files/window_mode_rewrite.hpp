#pragma once
// The game's settings text with its window mode set to borderless: the three
// window-mode keys say 1 wherever they stand, and the ones missing are added
// to the game's settings section. Pure.

#include <array>
#include <string>
#include <string_view>

namespace live {

// In the order missing keys are added.
inline constexpr std::array<std::string_view, 3> window_mode_keys{
    "FullscreenMode", "LastConfirmedFullscreenMode", "PreferredFullscreenMode"};
inline constexpr std::string_view game_settings_section = "[/Script/Engine.GameUserSettings]";

// Every line whose key (before its first "=", trimmed, ASCII case ignored) is
// one of the three becomes "<Key>=1"; missing keys follow the first section
// header line (trimmed, case ignored), else the header and the keys open the
// text. Lines end in "\r\n" when the text holds one anywhere, else "\n"; a
// final line end is kept. A leading byte-order mark stays first.
std::string rewrite_window_mode(std::string_view text);

}  // namespace live
