#pragma once
// The status HUD's pixel work: where the HUD is and at which scale, whether
// the UI's colour theme is yellowish, and how full each statistic's icon is.
// Geometry is given in the 1920 × 1080 reference frame; a reference point
// (x, y) lies on the screen at (R(ax − (1920 − x)·s), R(ay − (1080 − y)·s))
// for the anchor (ax, ay) and scale s. Pure functions over captures.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "live/screen/hud_tables.hpp"
#include "live/screen/screen_pixels.hpp"

namespace live {

// Nearest integer, halves away from zero, saturating; NaN gives 0.
std::int32_t round_i32(float value);
// Toward zero / down / up, saturating; NaN gives 0.
std::int32_t trunc_i32(float value);
std::int32_t floor_i32(float value);
std::int32_t ceil_i32(float value);

// A reference coordinate on the screen.
std::int32_t hud_screen_x(std::int32_t ref_x, float scale, float anchor_x);
std::int32_t hud_screen_y(std::int32_t ref_y, float scale, float anchor_y);

// The largest of a pixel's three channels.
inline int brightness(const Bgr& p) { return std::max({int{p.b}, int{p.g}, int{p.r}}); }

// The share of outline pairs (both points inside the capture) whose first
// point is at least 46 brighter than its partner; 0 when fewer than 160
// pairs fall inside.
float hud_edge_score(const ScreenPixels& capture, float scale, float anchor_x, float anchor_y);

struct ScreenBox {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct HudPlace {
  float scale = 0;
  float anchor_x = 0, anchor_y = 0;
  float score = 0;
};

// Captures a rectangle of the screen (nothing when that fails).
using CaptureBox = std::function<std::optional<ScreenPixels>(const ScreenBox&)>;

// Searches the client rectangle's bottom right corner for the HUD: a scan of
// the scales the window's height allows with the anchor at the corner, then
// a refinement of ±6 px and ±1 % around the best. Nothing when the capture
// fails or the best score stays below 0.5.
std::optional<HudPlace> locate_hud(const ScreenBox& client, const CaptureBox& capture);

// "HUD achado: escala 1.000 ancora (1920,1080) nota 0.87 jogo [0, 0, 1920, 1080]"
std::string hud_found_line(const HudPlace& place, const ScreenBox& client);

// The rectangle that holds the HUD (2 px to spare on every side), for the
// measurements and the colour check.
ScreenBox hud_region(float scale, float anchor_x, float anchor_y);

// The UI's colour as the outline shows it: whether yellow pixels count as
// filled, and the log line. Nothing when fewer than 20 outline pairs count.
struct UiColour {
  int r = 0, g = 0, b = 0;
  bool yellow_fill_on = true;
  std::string log_line;  // "cor da UI (214, 198, 96)" and the suffix when yellowish
};
std::optional<UiColour> check_ui_colour(const ScreenPixels& capture, float scale, float anchor_x, float anchor_y);

enum class IconState : std::int32_t { partial = 0, full = 1, empty = 2, red = 3 };

// How full an icon is: its state and its calibrated value 0..1. Nothing when
// a pixel of the icon lies outside the capture or the icon has no pixels.
std::optional<std::pair<IconState, float>> measure_icon(const StatIcon& icon, const ScreenPixels& capture,
                                                        float scale, float anchor_x, float anchor_y,
                                                        bool yellow_fill_on);

// The icon's curve from a measured level to the value the game shows
// (chosen by the name: "hunger", "thirst", "stamina"; others unchanged).
float calibrate_level(std::string_view icon, float raw);
// Its inverse, for drawing an icon that shows `value`.
float level_for_value(std::string_view icon, float value);

}  // namespace live
