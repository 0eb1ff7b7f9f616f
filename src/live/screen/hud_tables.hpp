#pragma once
// The built-in tables of the status HUD, in the 1920 × 1080 reference frame
// whose bottom right corner sits at the HUD's anchor on the screen. The data
// lives in hud_tables.txt (the build turns it into C++), so tables taken
// from the real game can replace it without touching code.

#include <cstdint>
#include <span>
#include <string_view>

namespace live {

// A point on a bright outline of the HUD and one 2–4 px beside it on the dark side.
struct HudEdgePair {
  std::int16_t x1, y1, x2, y2;
};

// An inclusive run of reference x on one icon row.
struct IconRun {
  std::int16_t x0, x1;
};

struct IconRow {
  std::int16_t y;
  std::span<const IconRun> runs;
};

// One statistic's icon: its rows top to bottom and the reference y of its
// empty (bottom) and full (top) levels.
struct StatIcon {
  std::string_view name;
  float bottom_level;
  float top_level;
  std::span<const IconRow> rows;
};

// The 320 outline pairs, in table order.
std::span<const HudEdgePair> hud_edge_pairs();
// stamina, hunger, thirst.
std::span<const StatIcon> stat_icons();

inline constexpr std::size_t stamina_icon = 0, hunger_icon = 1, thirst_icon = 2;

}  // namespace live
