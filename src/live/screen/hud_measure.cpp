/*
 * Finds the game's HUD on screen and reads its stat icons. HUD layout is given in a 1920x1080
 * reference frame pinned at its bottom-right corner: a point maps to the screen by its distance
 * from that corner times the scale, measured from the anchor. Scale and anchor guesses are scored
 * by how many outline pixel pairs show an edge. The outline's colour decides whether yellow counts
 * as fill. An icon's filled rows give a level, which a per-icon curve then corrects.
 */
#include "live/screen/hud_measure.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "live/screen/number_text.hpp"

namespace live {
namespace {

// NaN gives 0 and out-of-range values stick to the limits. 2147483647.0f rounds up to 2^31, so the
// >= test catches every float above the int32 range.
std::int32_t saturate(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

struct CurvePoint {
  float measured, shown;
};

// Each point pairs a raw measured level with the level shown there. Both calibrate_level and
// level_for_value interpolate linearly between neighbouring points.
constexpr std::array<CurvePoint, 7> thirst_curve{{
    {0.05f, 0.053f}, {0.15f, 0.154f}, {0.25f, 0.25f}, {0.35f, 0.347f}, {0.45f, 0.445f}, {0.55f, 0.543f},
    {0.75f, 0.739f},
}};
constexpr std::array<CurvePoint, 8> hunger_curve{{
    {0.15f, 0.154f}, {0.25f, 0.251f}, {0.35f, 0.35f}, {0.45f, 0.452f}, {0.55f, 0.545f}, {0.65f, 0.643f},
    {0.75f, 0.742f}, {0.85f, 0.841f},
}};
constexpr std::array<CurvePoint, 13> stamina_curve{{
    {0.074f, 0.107f}, {0.145f, 0.169f}, {0.196f, 0.216f}, {0.268f, 0.283f}, {0.319f, 0.331f},
    {0.411f, 0.414f}, {0.502f, 0.492f}, {0.574f, 0.559f}, {0.645f, 0.618f}, {0.706f, 0.671f},
    {0.788f, 0.749f}, {0.905f, 0.858f}, {0.941f, 0.885f},
}};

std::span<const CurvePoint> curve_of(std::string_view icon) {
  if (icon == "hunger") return hunger_curve;
  if (icon == "thirst") return thirst_curve;
  if (icon == "stamina") return stamina_curve;
  return {};
}

bool is_white(const Bgr& p) {
  return std::min({p.b, p.g, p.r}) >= 166 && std::max({p.b, p.g, p.r}) >= 201;
}

bool is_yellow(const Bgr& p) {
  return !is_white(p) && p.b <= 174 && p.g >= 196 && p.r >= 186 && int{p.g} - int{p.b} >= 46;
}

bool is_red(const Bgr& p) { return p.r >= 171 && p.g < 90 && p.b < 90; }

// Both points of a pair on the capture, and whether it shows the outline.
struct PairLook {
  bool inside = false;
  bool edge = false;
  Bgr first{};
};

// A point off the capture makes the pair not inside, so it counts neither for nor against. An edge
// means the first point is more than 45 brighter than the second.
PairLook look_at(const HudEdgePair& pair, const ScreenPixels& capture, float s, float ax, float ay) {
  const auto first = capture.at(hud_screen_x(pair.x1, s, ax), hud_screen_y(pair.y1, s, ay));
  const auto second = capture.at(hud_screen_x(pair.x2, s, ax), hud_screen_y(pair.y2, s, ay));
  if (!first || !second) return {};
  return {true, brightness(*first) - brightness(*second) > 45, *first};
}

}  // namespace

std::int32_t round_i32(float value) { return saturate(std::round(value)); }
std::int32_t trunc_i32(float value) { return saturate(std::trunc(value)); }
std::int32_t floor_i32(float value) { return saturate(std::floor(value)); }
std::int32_t ceil_i32(float value) { return saturate(std::ceil(value)); }

std::int32_t hud_screen_x(std::int32_t ref_x, float scale, float anchor_x) {
  return round_i32(anchor_x - static_cast<float>(1920 - ref_x) * scale);
}
std::int32_t hud_screen_y(std::int32_t ref_y, float scale, float anchor_y) {
  return round_i32(anchor_y - static_cast<float>(1080 - ref_y) * scale);
}

float hud_edge_score(const ScreenPixels& capture, float scale, float anchor_x, float anchor_y) {
  std::uint32_t n = 0, hits = 0;
  for (const auto& pair : hud_edge_pairs()) {
    const PairLook look = look_at(pair, capture, scale, anchor_x, anchor_y);
    if (!look.inside) continue;
    ++n;
    if (look.edge) ++hits;
  }
  // With fewer than 160 pairs on the capture the score is 0, so a guess that pushes most of the
  // HUD off the area cannot win on a few lucky pairs.
  if (n < 160) return 0.0f;
  return static_cast<float>(hits) / static_cast<float>(n);
}

std::optional<HudPlace> locate_hud(const ScreenBox& client, const CaptureBox& capture) {
  const std::int32_t right = client.x + client.width, bottom = client.y + client.height;
  const float h = static_cast<float>(client.height);
  // For example, a 1440-high client searches scales from about 0.667 to about 2.133.
  const float s_max = std::min(1.6f * h / 1080.0f, 4.0f);
  const float s_min = std::max(0.5f * h / 1080.0f, 0.25f);
  const std::int32_t x0 = std::max(client.x, right - trunc_i32(240.0f * s_max) - 24);
  const std::int32_t y0 = std::max(client.y, bottom - trunc_i32(300.0f * s_max) - 24);
  const auto area = capture({x0, y0, right - x0, bottom - y0});
  if (!area) return std::nullopt;

  // The coarse pass keeps the anchor at the client's bottom-right corner and steps the scale by
  // 0.004. The first best wins ties. If nothing scores above 0, the scale stays at h/1080.
  const float ax = static_cast<float>(right), ay = static_cast<float>(bottom);
  float best_score = 0.0f, best_scale = h / 1080.0f;
  for (float s = s_min; s <= s_max; s += 0.004f) {
    const float score = hud_edge_score(*area, s, ax, ay);
    if (score > best_score) {
      best_score = score;
      best_scale = s;
    }
  }
  HudPlace best{best_scale, ax, ay, best_score};
  const float coarse = best_scale;
  // The fine pass shifts the anchor up to 6 pixels each way and moves the scale within 1% in 0.5%
  // steps, giving 845 scorings; the coarse result is among them.
  for (int dy = -6; dy <= 6; ++dy) {
    for (int dx = -6; dx <= 6; ++dx) {
      for (int k = -2; k <= 2; ++k) {
        const float s = (1.0f + 0.005f * static_cast<float>(k)) * coarse;
        const float px = ax + static_cast<float>(dx), py = ay + static_cast<float>(dy);
        const float score = hud_edge_score(*area, s, px, py);
        if (score > best.score) best = {s, px, py, score};
      }
    }
  }
  if (best.score < 0.5f) return std::nullopt;
  return best;
}

std::string hud_found_line(const HudPlace& place, const ScreenBox& client) {
  return "HUD achado: escala " + fixed_text(place.scale, 3) + " ancora (" + fixed_text(place.anchor_x, 0) + "," +
         fixed_text(place.anchor_y, 0) + ") nota " + fixed_text(place.score, 2) + " jogo [" +
         std::to_string(client.x) + ", " + std::to_string(client.y) + ", " + std::to_string(client.width) + ", " +
         std::to_string(client.height) + "]";
}

ScreenBox hud_region(float scale, float anchor_x, float anchor_y) {
  // For example, scale 1 at anchor (1920, 1080) gives the box (1678, 778) with width 244 and
  // height 239.
  const std::int32_t left = floor_i32(anchor_x - 240.0f * scale);
  const std::int32_t top = floor_i32(anchor_y - 300.0f * scale);
  return {left - 2, top - 2, ceil_i32(anchor_x) - left + 4, ceil_i32(anchor_y - 65.0f * scale) - top + 4};
}

std::optional<UiColour> check_ui_colour(const ScreenPixels& capture, float scale, float anchor_x, float anchor_y) {
  std::uint64_t r = 0, g = 0, b = 0, count = 0;
  for (const auto& pair : hud_edge_pairs()) {
    const PairLook look = look_at(pair, capture, scale, anchor_x, anchor_y);
    if (!look.inside || !look.edge) continue;
    r += look.first.r;
    g += look.first.g;
    b += look.first.b;
    ++count;
  }
  // The average is taken over edge-showing pairs only, using each pair's brighter point.
  if (count < 20) return std::nullopt;
  UiColour c;
  c.r = static_cast<int>(r / count);
  c.g = static_cast<int>(g / count);
  c.b = static_cast<int>(b / count);
  std::string suffix;
  // A dim or weakly green outline keeps yellow fill on. Otherwise yellow fill is switched off only
  // when blue is more than 60 below both red and green: (220, 210, 140) counts as yellowish, while
  // (220, 210, 160) does not.
  if (c.r < 151 || c.g <= 130) {
    c.yellow_fill_on = true;
  } else {
    const bool yellowish = c.b < std::min(c.r, c.g) - 60;
    c.yellow_fill_on = !yellowish;
    if (yellowish) suffix = " (amarelada: enchimento amarelo desligado)";
  }
  c.log_line = "cor da UI (" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")" +
               suffix;
  return c;
}

std::optional<std::pair<IconState, float>> measure_icon(const StatIcon& icon, const ScreenPixels& capture,
                                                        float scale, float anchor_x, float anchor_y,
                                                        bool yellow_fill_on) {
  // At most 128 rows are read, the size of the fraction buffer. Any pixel off the capture fails
  // the whole measurement.
  const std::size_t count = std::min<std::size_t>(icon.rows.size(), 128);
  if (count == 0) return std::nullopt;
  std::array<float, 128> fraction{};
  std::uint64_t total = 0, red = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const IconRow& row = icon.rows[i];
    const std::int32_t sy = hud_screen_y(row.y, scale, anchor_y);
    std::uint32_t pixels = 0, filled = 0;
    for (const IconRun& run : row.runs) {
      for (std::int32_t x = run.x0; x <= run.x1; ++x) {
        const auto p = capture.at(hud_screen_x(x, scale, anchor_x), sy);
        if (!p) return std::nullopt;
        ++pixels;
        if (is_white(*p) || (yellow_fill_on && is_yellow(*p))) ++filled;
        if (is_red(*p)) ++red;
      }
    }
    fraction[i] = pixels ? static_cast<float>(filled) / static_cast<float>(pixels) : 0.0f;
    total += pixels;
  }
  if (total == 0) return std::nullopt;
  const std::size_t last = count - 1;
  // More than 12% red pixels marks the icon red. In that case the raw fill fraction of the last
  // row is returned, uncalibrated.
  if (static_cast<float>(red) / static_cast<float>(total) > 0.12f) return std::pair{IconState::red, fraction[last]};

  // From the bottom up: up to two unfilled rows are bridged, the third ends it.
  std::optional<std::size_t> end;
  int gap = 0;
  // Suppose the fractions, from the bottom up, are 0.9, 0.8, 0.2, 0.6, 0.1, 0.1, 0.1. The scan
  // stops at the third 0.1, with end at the 0.6 row.
  for (std::size_t i = count; i-- > 0;) {
    if (fraction[i] >= 0.5f) {
      end = i;
      gap = 0;
    } else if (gap > 1) {
      break;
    } else {
      ++gap;
    }
  }
  IconState state;
  float level;
  // When end is at index 3 or higher, the level is that row's y less the fill fraction of the row
  // above it. When end is at index 0 to 2, the icon reads full.
  if (end && *end >= 3) {
    state = IconState::partial;
    level = static_cast<float>(icon.rows[*end].y) - std::clamp(fraction[*end - 1], 0.0f, 1.0f);
  } else if (end) {
    state = IconState::full;
    level = static_cast<float>(icon.rows[std::min<std::size_t>(last, 2)].y);
  } else {
    state = IconState::empty;
    level = static_cast<float>(icon.rows[last].y);
  }
  const float raw = std::clamp((icon.bottom_level - level) / (icon.bottom_level - icon.top_level), 0.0f, 1.0f);
  return std::pair{state, calibrate_level(icon.name, raw)};
}

float calibrate_level(std::string_view icon, float raw) {
  const auto curve = curve_of(icon);
  if (curve.empty()) return raw;
  // Below the first point the curve is a line through the origin. Above the last point it is
  // shifted by the last point's offset and clamped. For example, a hunger raw value of 0.30 gives
  // 0.251 + 0.099 × 0.5 = 0.3005.
  if (raw <= curve.front().measured) return raw * curve.front().shown / curve.front().measured;
  for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
    const CurvePoint a = curve[i], b = curve[i + 1];
    if (a.measured < raw && raw <= b.measured)
      return a.shown + (b.shown - a.shown) * (raw - a.measured) / (b.measured - a.measured);
  }
  return std::clamp(raw + (curve.back().shown - curve.back().measured), 0.0f, 1.0f);
}

// Inverse of calibrate_level on the same curve, interpolating over the shown values instead.
float level_for_value(std::string_view icon, float value) {
  const auto curve = curve_of(icon);
  if (curve.empty()) return value;
  if (value <= curve.front().shown) return value * curve.front().measured / curve.front().shown;
  for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
    const CurvePoint a = curve[i], b = curve[i + 1];
    if (a.shown < value && value <= b.shown)
      return a.measured + (b.measured - a.measured) * (value - a.shown) / (b.shown - a.shown);
  }
  return std::clamp(value - (curve.back().shown - curve.back().measured), 0.0f, 1.0f);
}

}  // namespace live
