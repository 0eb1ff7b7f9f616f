#pragma once
// A window's outer rectangle: its inside on the screen widened by the frame
// the window manager drew around it (_NET_FRAME_EXTENTS), as the game's own
// idea of its window rectangle includes its border.

#include <optional>

#include "live/game/game_window.hpp"

namespace live {

std::optional<ScreenRect> window_outer_rect(WindowId window);

}  // namespace live
