/*
 * Places and creates the overlay windows. overlay_position starts from a saved position under
 * "layout", relative to the monitor, or from a default per label. It then subtracts the window
 * margins. create_overlay_window looks the id up among the displays and creates a hidden,
 * frameless, transparent, always-on-top window there that lets clicks pass through.
 */
#include "app/setup/live_stand_ins.hpp"

#include <string>

#include "app/windows.hpp"
#include "common/emitter.hpp"

namespace {

// Any missing or non-numeric part of layout.<label>.x or .y yields nothing, and the default
// placement is used.
std::optional<OverlayPlace> saved_place(const Json& settings, std::string_view label) {
  if (!settings.is_object() || !settings.contains("layout")) return std::nullopt;
  const Json& layout = settings["layout"];
  if (!layout.is_object() || !layout.contains(label)) return std::nullopt;
  const Json& entry = layout[std::string(label)];
  if (!entry.is_object() || !entry.contains("x") || !entry.contains("y")) return std::nullopt;
  const auto x = json_number(entry["x"]);
  const auto y = json_number(entry["y"]);
  if (!x || !y) return std::nullopt;
  return OverlayPlace{*x, *y};
}

}  // namespace

OverlayPlace overlay_position(std::string_view label, const Json& settings, const live::MonitorRect& m,
                              const live::Margins& margins) {
  OverlayPlace place;
  if (const auto saved = saved_place(settings, label)) {
    // A saved position is stored relative to the monitor's origin.
    place = {m.x + saved->x, m.y + saved->y};
  } else if (label == "minimap") {
    // Worked example, on a monitor at x 0 and width 1920: minimap goes to 1604,10, coords to
    // 1328,10, stats to 10,46 and any other label to 20,20.
    place = {m.x + m.width - 306 - 10, m.y + 10};
  } else if (label == "coords") {
    place = {m.x + m.width - 306 - 10 - 268 - 8, m.y + 10};
  } else if (label == "stats") {
    place = {m.x + 10, m.y + 46};
  } else {
    place = {m.x + 20, m.y + 20};
  }
  // The visible content, not the window with its margins, sits at the place.
  return {place.x - margins.left, place.y - margins.top};
}

void create_overlay_window(shell::Shell& shell, live::Services& live, std::string_view id, const Json& settings) {
  const live::DisplayRecord* row = live::find_display(id);
  // An unknown id or an existing window leaves everything unchanged, so a repeated call creates
  // nothing.
  if (row == nullptr || shell.has_window(id)) return;
  const auto monitor = live.monitor_logical_rect(live.overlay_monitor_index(settings));
  const auto place = overlay_position(id, settings, monitor, live.overlay_margins(id));

  shell::WindowOptions options;
  options.url = page_url(row->page) + "?id=" + std::string(id);
  options.title = std::string(id);
  options.width = row->width;
  options.height = row->height;
  options.x = place.x;
  options.y = place.y;
  options.visible = false;
  // Only displays with flag 1 are resizable.
  options.resizable = row->flag == 1;
  options.decorations = false;
  options.shadow = false;
  options.transparent = true;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.focus = false;
  options.click_through = true;
  // Cursor events are ignored only once creation succeeds; a failed creation leaves nothing to
  // configure.
  if (shell.create_window(id, options)) shell.set_ignore_cursor_events(id, true);
}

