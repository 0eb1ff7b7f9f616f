/*
 * Computes the panel's rectangle from the game client, in units of a 1080-pixel-high client scaled
 * by k, and the button's centre inside that rectangle.
 */
#include "live/map_button/panel_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "live/map_button/button_rules.hpp"

namespace live {
namespace {

// NaN becomes 0 and huge values saturate, so the int64 arithmetic that follows is defined.
std::int64_t rounded(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  return static_cast<std::int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}
std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Example: a 1920×1080 client at (0, 0), scale 1 and margin 16 give k 1, t 16, w 1320 and h
// min(1048, 878, 830) = 830, so the rect is (284, 109, 1352, 862).
PanelRect map_panel_rect(const GameRect& client, double scale, double margin) {
  const double k = client.height / 1080.0;
  const double m = std::isnan(margin) ? 16.0 : std::clamp(margin, 16.0, 120.0);
  // A scale below 0.5 or NaN is taken as 0.5; the margin is clamped to 16…120, with NaN read as
  // 16.
  const double s = std::isnan(scale) ? 0.5 : std::max(scale, 0.5);
  const std::int64_t t = rounded(s * m);
  const std::int64_t W = client.width, H = client.height;
  const std::int64_t w = std::max<std::int64_t>(std::min(W - rounded(48 * k), rounded(1320 * k)), 320);
  const std::int64_t floor_h = static_cast<std::int64_t>(std::clamp(std::floor(1958 * k - client.height), -9.0e18, 9.0e18));
  const std::int64_t h = std::max<std::int64_t>(std::min({H - 2 * t, floor_h, rounded(830 * k)}), 240);
  return PanelRect{sat32(client.x - t + (W - w) / 2), sat32(client.y - t + (H - h) / 2), sat32(w + 2 * t),
                   sat32(h + 2 * t)};
}

std::optional<std::pair<double, double>> panel_origin(const GameRect& client, const PanelRect& panel, double u,
                                                      double scale) {
  const auto place = button_place(client, u);
  if (!place) return std::nullopt;
  return std::pair{(place->width * 0.5 + place->x - panel.x) / scale,
                   (place->height * 0.5 + place->y - panel.y) / scale};
}

}  // namespace live
