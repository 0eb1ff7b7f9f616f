#pragma once
// The arithmetic of the layout and button commands, kept apart to be tested.

#include <cstdint>
#include <optional>

#include "common/json.hpp"
#include "live/services.hpp"

namespace commands {

// One saved overlay coordinate: the window's physical coordinate in logical
// pixels relative to the monitor's origin, plus the overlay's margin,
// rounded half away from zero; null when not finite.
Json layout_coordinate(double physical, double scale, double origin, double margin);

struct ButtonPlace {
  std::int32_t x, y;
  std::uint32_t width, height;
};

// The map-screen button over a game client of at least 320 x 200, for a
// page width `u` in pixels of a 1080-pixel-high game window.
std::optional<ButtonPlace> tabbtn_place(const live::GameRect& game, double u);

}  // namespace commands
