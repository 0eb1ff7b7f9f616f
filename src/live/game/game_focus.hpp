#pragma once
// Who has the user's attention: the game in front, or the program's own map
// panel (which the user opened over the game, so the game's overlays keep
// drawing while it is up and a moment after).

#include <cstdint>
#include <optional>

#include "live/game/game_window.hpp"

namespace live {

struct PanelTimes {
  bool open = false;
  std::uint64_t opened_ms = 0;  // 0: never
  std::uint64_t closed_ms = 0;  // 0: never
};

// Recently closed (at most 900 ms ago), or open and (opened at most 700 ms
// ago, or one of the program's own windows in front). An elapsed time is
// now minus the stored time, 0 when the stored time is later.
bool own_ui_grace(const PanelTimes& panel, std::uint64_t now_ms, bool own_window_in_front);

// The same with the panel's shared times and the desktop's foreground window,
// at `now_ms` on the map-screen button's clock.
bool own_ui_grace(std::uint64_t now_ms);

// The foreground window belongs to the game: its process's image path
// contains "theisle" in any case.
bool game_in_foreground();

// The foreground window, when it is the game's.
std::optional<WindowId> game_window_in_front();

// The foreground window's inside on the screen, when it is the game's.
std::optional<ScreenRect> game_client_rect();

// A window rectangle lies within the game's client area, 12 pixels of slack
// on every side, and that area is not empty.
bool covered_by_game(const ScreenRect& window, const ScreenRect& game);

}  // namespace live
