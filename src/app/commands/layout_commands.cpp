// Where the overlays and the map-screen button sit: saving the overlays'
// places, the monitor list, the preview and the button's width.

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/commands/bodies.hpp"
#include "app/commands/layout_math.hpp"
#include "core/flags.hpp"

namespace commands {

// The physical coordinate is divided by the monitor's scale to get logical pixels, the monitor's
// logical origin is subtracted and the margin added back. Example: physical 2100, scale 1.5,
// origin 1280, margin 8 gives 1400 − 1280 + 8 = 128. A zero scale gives infinity or NaN, which is
// stored as null because JSON cannot hold it.
Json layout_coordinate(double physical, double scale, double origin, double margin) {
  const double value = std::round(physical / scale - origin + margin);
  return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Every size scales from a 1080-pixel-high reference by k = height / 1080, and u is first clamped
// to 40..900. Example: a 1920 x 1080 game at (0, 0) with u = 260 gives x 302, y 1080 − 91 = 989,
// width ceil(260) = 260 and height 66. Clients under 320 x 200 get no place.
std::optional<ButtonPlace> tabbtn_place(const live::GameRect& game, double u) {
  if (game.width < 320 || game.height < 200) return std::nullopt;
  const double k = game.height / 1080.0;
  auto to_i32 = [](double v) {
    // Clamping to the target type's range before the cast keeps a huge game offset from converting
    // out of range, which the language leaves undefined.
    return static_cast<std::int32_t>(std::clamp(v, double{std::numeric_limits<std::int32_t>::min()},
                                                 double{std::numeric_limits<std::int32_t>::max()}));
  };
  auto to_u32 = [](double v) {
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, double{std::numeric_limits<std::uint32_t>::max()}));
  };
  return ButtonPlace{
      to_i32(game.x + std::round(302 * k)),
      to_i32(game.y + game.height - std::round(91 * k)),
      to_u32(std::ceil(std::clamp(u, 40.0, 900.0) * k)),
      to_u32(std::round(66 * k)),
  };
}

// The overlay monitor is read once for all displays. Displays with no window or no known outer
// rectangle are left out. The whole "layout" key is replaced, so any earlier entry for a display
// left out is dropped.
void save_layout(Context& c) {
  const Json snapshot = settings_snapshot(c.settings());
  const live::MonitorRect monitor = c.live.monitor_logical_rect(c.live.overlay_monitor_index(snapshot));
  Json layout = Json::object();
  for (const auto& display : live::display_table) {
    if (!c.shell.has_window(display.id)) continue;
    const auto place = c.shell.outer_rect(display.id);
    if (!place) continue;
    const live::Margins margins = c.live.overlay_margins(display.id);
    layout[display.id] = Json{
        {"x", layout_coordinate(place->x, monitor.scale, monitor.x, margins.left)},
        {"y", layout_coordinate(place->y, monitor.scale, monitor.y, margins.top)},
    };
  }
  settings_set_key(c.settings(), "layout", std::move(layout));
}

Json get_monitors(Context& c) {
  const std::vector<shell::Monitor> monitors = c.shell.monitors();
  Json list = Json::array();
  std::optional<std::int64_t> first_primary;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    list.push_back(Json{
        {"idx", i},
        {"primary", m.primary},
        {"bounds", Json{{"x", m.bounds.x}, {"y", m.bounds.y}, {"width", m.bounds.width},
                        {"height", m.bounds.height}}},
    });
    // Only the first monitor flagged primary is kept. It is the fallback for "agora" when the
    // settings pick no overlay monitor, and index 0 is used when no monitor is primary.
    if (m.primary && !first_primary) first_primary = static_cast<std::int64_t>(i);
  }
  const Json snapshot = settings_snapshot(c.settings());
  const Json mode = snapshot.value("monitor", Json());
  // An integer "monitor" setting is reported as it is only when it fits a signed 64-bit value. A
  // string, a missing key or a larger unsigned number is reported as "auto".
  const bool mode_is_index =
      mode.is_number_integer() &&
      (!mode.is_number_unsigned() || mode.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()});
  const std::int64_t now = c.live.overlay_monitor_index(snapshot).value_or(first_primary.value_or(0));
  return Json{
      {"lista", std::move(list)},
      {"modo", mode_is_index ? mode : Json("auto")},
      {"agora", now},
      {"jogoVisto", c.live.game_monitor_known()},
  };
}

void preview_displays(Context& c, std::optional<std::uint64_t> ms) {
  // The page may ask for at most 10000 ms; with no duration given, 2600 ms is used.
  const std::uint64_t duration = ms ? std::min<std::uint64_t>(*ms, 10000) : 2600;
  PREVIEW_UNTIL = c.live.envio_clock_ms() + duration;
  for (const auto& display : live::display_table) {
    // Only an explicit false hides a display here; a missing "displays" entry counts as on.
    if (settings_get_path(c.settings(), {"displays", display.id}) != Json(false)) {
      c.live.apply_overlay_visibility(display.id, true);
    }
  }
  c.shell.emit("preview", duration);
}

void tabbtn_largura(Context& c, double u) {
  // A non-finite width is dropped before it is stored, so this path writes only finite values to
  // TABBTN_WIDTH. The width is stored even when no game rectangle is known or the client is too
  // small for the button.
  if (!std::isfinite(u)) return;
  TABBTN_WIDTH.set(u);
  const auto game = c.live.game_rect();
  if (!game) return;
  if (const auto place = tabbtn_place(*game, u)) {
    c.live.place_tabbtn_window(place->x, place->y, place->width, place->height);
  }
}

}  // namespace commands
