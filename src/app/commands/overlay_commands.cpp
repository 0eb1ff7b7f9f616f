// The overlays' monitor, layout, visibility, arrange mode and size, and the
// map-screen button's panel.

#include <mutex>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/commands/bodies.hpp"
#include "core/flags.hpp"

namespace commands {

// This is the same 64-bit check that get_monitors uses: an integer that fits is stored as the
// index, and anything else becomes "auto". The overlays are then placed from a fresh snapshot that
// already holds the new key.
void set_monitor(Context& c, const Json& idx) {
  const bool fits_i64 =
      idx.is_number_integer() &&
      (!idx.is_number_unsigned() || idx.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()});
  settings_set_key(c.settings(), "monitor", fits_i64 ? idx : Json("auto"));
  c.live.place_overlays(settings_snapshot(c.settings()));
}

void reset_layout(Context& c) {
  // Writing an empty object drops every saved position at once before the overlays are placed
  // again.
  settings_set_key(c.settings(), "layout", Json::object());
  c.live.place_overlays(settings_snapshot(c.settings()));
}

void show_display(Context& c, std::string_view id, bool on) {
  // An unknown display id is ignored without a reply error.
  if (live::is_display_id(id)) c.live.set_display_visible(id, on);
}

void arrange_mode(Context& c, bool on) {
  ARRANGE_MODE = on;
  for (const auto& display : live::display_table) {
    // Windows not created yet are skipped. Each existing overlay gets the event directly, and a
    // broadcast follows for every listener.
    if (!c.shell.has_window(display.id)) continue;
    // Only while arranging may the user grab the overlays.
    c.shell.set_ignore_cursor_events(display.id, !on);
    c.shell.emit_to(display.id, "arrange-mode", on);
  }
  c.shell.emit("arrange-mode", on);
}

// Only the height comes from the page, clamped to 40..600. The width is always the display's own
// width plus its left and right margins. Unknown windows and non-finite heights are ignored.
void ov_auto_size(Context& c, std::string_view window, double h) {
  const live::DisplayRecord* display = live::find_display(window);
  if (!display || !std::isfinite(h)) return;
  const live::Margins margins = c.live.overlay_margins(window);
  c.shell.set_size(window, margins.left + display->width + margins.right, std::clamp(h, 40.0, 600.0));
}

void ov_folga(Context& c, std::string_view window, double l, double t, double r, double b) {
  c.live.apply_overlay_margins(window, l, t, r, b);
}

void tabbtn_clique(Context& c, shell::Respond respond) {
  // The toggle runs on a detached thread, and the page is answered only after it finishes. The
  // mutex keeps two clicks from toggling at once. The lambda holds c by reference, so the Context
  // must outlive the thread.
  c.hooks.run_async([&c, respond = std::move(respond)] {
    {
      std::lock_guard one_at_a_time(c.map_panel_toggle);
      c.live.toggle_map_panel();
    }
    respond(shell::CommandResult::reply(nullptr));
  });
}

Json tabbtn_estado(Context& c) { return c.live.tabbtn_state_json(); }

void mapajogo_fechar(Context& c) {
  if (!c.live.panel_open()) return;
  c.live.close_map_panel(true);
  c.hooks.log("tabbtn", "painel fechado pela pagina");
}

void mapajogo_folga(Context& c, double px) {
  if (!std::isfinite(px)) return;
  // The margin is clamped to 16..120 and then rounded, so 15.6 becomes 16 and 40.4 becomes 40.
  const auto margin = static_cast<std::uint64_t>(std::round(std::clamp(px, 16.0, 120.0)));
  // exchange stores the new margin and returns the old one. An unchanged margin or a closed panel
  // stops here, but a changed margin is still stored.
  if (PANEL_MARGIN.exchange(margin) == margin || !c.live.panel_open()) return;
  if (!c.shell.has_window("mapajogo")) return;
  const auto game = c.live.game_rect();
  if (!game) return;
  double scale = c.shell.scale_factor("mapajogo");
  // A zero, negative, NaN or infinite scale falls back to 1.0, so the divisions below stay finite.
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
  const live::PanelRect panel = c.live.panel_rect(*game, scale, static_cast<double>(margin));
  // The shell places windows in logical pixels; the panel's rectangle is physical.
  c.shell.set_size("mapajogo", std::max(panel.width, 1) / scale, std::max(panel.height, 1) / scale);
  c.shell.set_position("mapajogo", panel.x / scale, panel.y / scale);
}

}  // namespace commands
