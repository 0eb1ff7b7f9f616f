/*
 * Paints a synthetic status HUD into a game frame by mapping reference-layout coordinates to the
 * screen through live::hud_screen_x and hud_screen_y, using live's icon tables and edge pairs.
 * game_frame_with_hud paints the world, sets scale and anchors from the frame size, then calls
 * draw_hud. draw_hud fills a backing box, draws the three icons at their fill levels, and paints
 * the outline points.
 */
#include "hud_picture.hpp"

#include <algorithm>
#include <vector>

#include "live/screen/hud_measure.hpp"
#include "live/screen/hud_tables.hpp"

namespace game_scene {
namespace {

constexpr Rgb backing{30, 32, 34};
constexpr Rgb unfilled{72, 74, 76};
constexpr Rgb red{214, 46, 40};

// The screen span of reference pixels first..last: every reference point's
// own screen pixel, and the gaps between them at scales above 1.
std::pair<int, int> span_x(int first, int last, const HudLook& l) {
  const int a = live::hud_screen_x(first, l.scale, l.anchor_x);
  // Ending one pixel before last+1 covers the gap that scales above 1 leave. For example, at scale
  // 2, last at 100 and last+1 at 102 give an end of 101; the max keeps last's own pixel when the
  // two coincide.
  const int b = std::max(live::hud_screen_x(last, l.scale, l.anchor_x),
                         live::hud_screen_x(last + 1, l.scale, l.anchor_x) - 1);
  return {a, b};
}
std::pair<int, int> span_y(int first, int last, const HudLook& l) {
  const int a = live::hud_screen_y(first, l.scale, l.anchor_y);
  const int b = std::max(live::hud_screen_y(last, l.scale, l.anchor_y),
                         live::hud_screen_y(last + 1, l.scale, l.anchor_y) - 1);
  return {a, b};
}

void draw_icon(Frame& frame, const live::StatIcon& icon, float value, const HudLook& l) {
  // A value at or below zero paints every pixel of the icon red, whatever the level.
  const bool empty_red = value <= 0.0f;
  const float level = live::level_for_value(icon.name, std::clamp(value, 0.0f, 1.0f));
  // fill_y moves from bottom_level at level 0 to top_level at level 1.
  const float fill_y = icon.bottom_level - level * (icon.bottom_level - icon.top_level);
  for (const live::IconRow& row : icon.rows) {
    // The share of this row below the fill line.
    const float share = std::clamp(static_cast<float>(row.y) + 1.0f - fill_y, 0.0f, 1.0f);
    const auto [y0, y1] = span_y(row.y, row.y, l);
    std::vector<int> xs;
    for (const live::IconRun& run : row.runs) {
      const auto [x0, x1] = span_x(run.x0, run.x1, l);
      for (int x = x0; x <= x1; ++x) xs.push_back(x);
    }
    // Rounds share × width to the nearest pixel, and the first xs, in run order, take the fill
    // colour.
    const auto filled = static_cast<std::size_t>(share * static_cast<float>(xs.size()) + 0.5f);
    for (int y = y0; y <= y1; ++y) {
      for (std::size_t i = 0; i < xs.size(); ++i) {
        frame.set(xs[i], y, empty_red ? red : (i < filled ? l.fill : unfilled));
      }
    }
  }
}

}  // namespace

void draw_hud(Frame& frame, const HudLook& l) {
  const auto [bx0, bx1] = span_x(1690, 1917, l);
  const auto [by0, by1] = span_y(786, 1006, l);
  frame.fill(bx0, by0, bx1, by1, backing);
  const auto icons = live::stat_icons();
  draw_icon(frame, icons[live::stamina_icon], l.stamina, l);
  draw_icon(frame, icons[live::hunger_icon], l.hunger, l);
  draw_icon(frame, icons[live::thirst_icon], l.thirst, l);
  // Each outline point and the one beside it away from its dark partner.
  for (const live::HudEdgePair& p : live::hud_edge_pairs()) {
    // The step points from p.x1,y1 away from x2,y2, so the two-point block lies on the outline's
    // side. A zero step leaves that axis one point wide.
    const int sx = p.x1 > p.x2 ? 1 : (p.x1 < p.x2 ? -1 : 0);
    const int sy = p.y1 > p.y2 ? 1 : (p.y1 < p.y2 ? -1 : 0);
    const auto [x0, x1] = span_x(std::min<int>(p.x1, p.x1 + sx), std::max<int>(p.x1, p.x1 + sx), l);
    const auto [y0, y1] = span_y(std::min<int>(p.y1, p.y1 + sy), std::max<int>(p.y1, p.y1 + sy), l);
    frame.fill(x0, y0, x1, y1, l.outline);
  }
}

Frame game_frame_with_hud(int width, int height, float stamina, float hunger, float thirst) {
  Frame frame(width, height);
  draw_game_world(frame);
  HudLook look;
  look.stamina = stamina;
  look.hunger = hunger;
  look.thirst = thirst;
  // Scale follows the frame's height against 1080 reference rows, so a height of 2160 gives 2.0.
  look.scale = static_cast<float>(height) / 1080.0f;
  look.anchor_x = static_cast<float>(width);
  look.anchor_y = static_cast<float>(height);
  draw_hud(frame, look);
  return frame;
}

}  // namespace game_scene
