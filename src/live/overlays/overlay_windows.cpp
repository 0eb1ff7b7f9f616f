/*
 * Creates, places, resizes and shows the overlay windows listed in display_table, and reads their
 * per-display settings. Each position comes from a saved layout entry or a default corner of the
 * chosen monitor, in logical pixels, shifted up and left by the overlay's margins. Two lists under
 * margins_lock hold each overlay's current margins and the place it was last moved to.
 * apply_overlay_margins resizes a window by the new margins and moves it by the change, using the
 * remembered place while the window's reported corner cannot yet be relied on. Delayed hides run
 * on detached threads and check a generation counter first.
 */
#include "live/overlays/overlay_windows.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/flags.hpp"
#include "core/settings.hpp"
#include "core/themes.hpp"
#include "live/game/game_monitor.hpp"
#include "live/router.hpp"

namespace live {
namespace {

// Only JSON integers count; an unsigned value above the int64 maximum is treated as absent instead
// of wrapping.
std::optional<std::int64_t> integer_value(const Json& settings, std::string_view key) {
  if (!settings.is_object()) return std::nullopt;
  auto it = settings.find(key);
  if (it == settings.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

// Returns a pointer into object that stays valid only while object is unchanged; null for
// non-objects and missing keys.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Reads settings.layout[label].x and .y; both must be numbers, otherwise there is no saved place.
std::optional<OverlayPlace> saved_place(const Json& settings, std::string_view label) {
  const Json* layout = member(settings, "layout");
  const Json* entry = layout ? member(*layout, label) : nullptr;
  if (!entry) return std::nullopt;
  const Json* x = member(*entry, "x");
  const Json* y = member(*entry, "y");
  const auto xv = x ? json_number(*x) : std::nullopt;
  const auto yv = y ? json_number(*y) : std::nullopt;
  if (!xv || !yv) return std::nullopt;
  return OverlayPlace{*xv, *yv};
}

struct MarginEntry {
  std::string label;
  Margins margins;
};
// Guards both margin_entries and placed_entries.
std::mutex margins_lock;
std::vector<MarginEntry> margin_entries;

// Where we last put each overlay, in logical pixels, and where the window
// was when we asked. A window that was never mapped reports X's (0, 0), not
// the place the toolkit will map it at, and a shown one reports its new
// place only once the move has gone through: until then a margin shift
// starts from here. Under margins_lock.
struct PlacedEntry {
  std::string label;
  OverlayPlace place;
  std::optional<shell::Rect> seen;  // the window's rectangle when we asked
};
std::vector<PlacedEntry> placed_entries;

// Updates the entry for label or appends one, so each label has at most one entry.
void remember_place(std::string_view label, OverlayPlace place, std::optional<shell::Rect> seen) {
  std::lock_guard guard(margins_lock);
  auto it = std::ranges::find(placed_entries, label, &PlacedEntry::label);
  if (it != placed_entries.end()) it->place = place, it->seen = seen;
  else placed_entries.push_back({std::string(label), place, seen});
}

std::optional<PlacedEntry> remembered_place(std::string_view label) {
  std::lock_guard guard(margins_lock);
  auto it = std::ranges::find(placed_entries, label, &PlacedEntry::label);
  if (it == placed_entries.end()) return std::nullopt;
  return *it;
}

// The outer rectangle is read before the move, so seen records where the window was when the move
// was asked for.
void move_overlay(shell::Shell& shell, std::string_view label, OverlayPlace place) {
  const auto seen = shell.outer_rect(label);
  shell.set_position(label, place.x, place.y);
  remember_place(label, place, seen);
}

// Compares only the corner, not the size.
bool same_corner(const std::optional<shell::Rect>& a, const shell::Rect& b) {
  return a && a->x == b.x && a->y == b.y;
}

// Rounded half away from zero, saturated to 32 bits, 0 when not a number.
std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  return static_cast<std::int32_t>(std::clamp(r, double{std::numeric_limits<std::int32_t>::min()},
                                               double{std::numeric_limits<std::int32_t>::max()}));
}

std::mutex page_url_lock;
std::function<std::string(std::string_view)> page_url_of;

// Copies the URL builder under the lock and calls it outside, so a slow builder does not hold the
// lock; without a builder the page name is used as is, e.g. page p and id minimap give
// p?id=minimap.
std::string overlay_url(std::string_view page, std::string_view id) {
  std::function<std::string(std::string_view)> make;
  {
    std::lock_guard guard(page_url_lock);
    make = page_url_of;
  }
  return (make ? make(page) : std::string(page)) + "?id=" + std::string(id);
}

double usable_scale(double scale) { return scale > 0 && std::isfinite(scale) ? scale : 1.0; }

}  // namespace

std::optional<std::size_t> overlay_index(std::string_view id) {
  for (std::size_t i = 0; i < display_table.size(); ++i) {
    if (display_table[i].id == id) return i;
  }
  return std::nullopt;
}

// A valid integer "monitor" in settings wins, then the game's known monitor, then
// "lastGameMonitor"; a negative or out-of-range value is left for monitor_logical_rect to reject.
std::optional<std::int64_t> overlay_monitor_index(const Json& settings, std::optional<std::size_t> game_monitor) {
  if (const auto chosen = integer_value(settings, "monitor")) return chosen;
  if (game_monitor) return static_cast<std::int64_t>(*game_monitor);
  return integer_value(settings, "lastGameMonitor");
}

// Falls back from the index to the primary monitor, then to the first; no monitors at all give a
// default MonitorRect. Bounds are divided by the scale, e.g. a 3840-wide monitor at scale 2 is
// 1920 logical pixels wide.
MonitorRect monitor_logical_rect(std::span<const shell::Monitor> monitors, std::optional<std::int64_t> index) {
  const shell::Monitor* chosen = nullptr;
  if (index && *index >= 0 && static_cast<std::uint64_t>(*index) < monitors.size()) {
    chosen = &monitors[static_cast<std::size_t>(*index)];
  }
  for (const auto& m : monitors) {
    if (!chosen && m.primary) chosen = &m;
  }
  if (!chosen && !monitors.empty()) chosen = &monitors.front();
  if (!chosen) return {};
  const double scale = usable_scale(chosen->scale_factor);
  return {chosen->bounds.x / scale, chosen->bounds.y / scale, chosen->bounds.width / scale,
          chosen->bounds.height / scale, scale};
}

// A saved place is relative to the monitor's corner. The defaults on a 1920-wide monitor at (0, 0)
// put minimap at (1604, 10) and coords at (1328, 10). Margins are then subtracted so the content,
// not the window edge, sits at the place.
OverlayPlace overlay_position(std::string_view label, const Json& settings, const MonitorRect& m,
                              const Margins& margins) {
  OverlayPlace place;
  if (const auto saved = saved_place(settings, label)) {
    place = {m.x + saved->x, m.y + saved->y};
  } else if (label == "minimap") {
    place = {m.x + m.width - 306 - 10, m.y + 10};
  } else if (label == "coords") {
    place = {m.x + m.width - 306 - 10 - 268 - 8, m.y + 10};
  } else if (label == "stats") {
    place = {m.x + 10, m.y + 46};
  } else {
    place = {m.x + 20, m.y + 20};
  }
  return {place.x - margins.left, place.y - margins.top};
}

// Each side is clamped to 0…120 and rounded, and a non-finite side becomes 0, e.g. (−5, 12.6, 300,
// NaN) gives (0, 13, 120, 0).
Margins normalise_margins(double l, double t, double r, double b) {
  auto one = [](double v) { return std::isfinite(v) ? std::round(std::clamp(v, 0.0, 120.0)) : 0.0; };
  return {one(l), one(t), one(r), one(b)};
}

std::string display_theme(const Json& settings, std::string_view id) {
  const Json* themes = member(settings, "displayThemes");
  const Json* theme = themes ? member(*themes, id) : nullptr;
  return theme && theme->is_string() ? theme->get<std::string>() : "jungle";
}

// Missing or non-finite opacity means 1; otherwise it is clamped to 0.15…1, so an overlay never
// becomes fully clear.
double display_opacity(const Json& settings, std::string_view id) {
  const Json* all = member(settings, "displayOpacity");
  const Json* value = all ? member(*all, id) : nullptr;
  const auto number = value ? json_number(*value) : std::nullopt;
  if (!number || !std::isfinite(*number)) return 1.0;
  return std::clamp(*number, 0.15, 1.0);
}

// Empties both lists; afterwards margins read as zero and no place is remembered.
void detail::reset_overlay_margins() {
  std::lock_guard guard(margins_lock);
  margin_entries.clear();
  placed_entries.clear();
}

Margins overlay_margins(std::string_view label) {
  std::lock_guard guard(margins_lock);
  for (const auto& e : margin_entries) {
    if (e.label == label) return e.margins;
  }
  return {};
}

namespace {

MonitorRect overlay_monitor(shell::Shell& shell, const Json& settings) {
  const auto record = game_monitor();
  const auto monitors = shell.monitors();
  return monitor_logical_rect(monitors, overlay_monitor_index(settings, record.known ? std::optional(record.index)
                                                                                    : std::nullopt));
}

}  // namespace

void set_overlay_page_url(std::function<std::string(std::string_view page)> page_url) {
  std::lock_guard guard(page_url_lock);
  page_url_of = std::move(page_url);
}

// Does nothing for an unknown id or an existing window, so it can be called on every toggle. The
// window starts hidden and ignores the mouse, and its place is remembered only when creation
// succeeds.
void create_overlay_window(shell::Shell& shell, std::string_view id, const Json& settings) {
  const DisplayRecord* row = find_display(id);
  if (row == nullptr || shell.has_window(id)) return;
  const auto place = overlay_position(id, settings, overlay_monitor(shell, settings), overlay_margins(id));

  shell::WindowOptions options;
  options.url = overlay_url(row->page, id);
  options.title = std::string(id);
  options.width = row->width;
  options.height = row->height;
  options.x = place.x;
  options.y = place.y;
  options.visible = false;
  options.resizable = row->flag == 1;
  options.decorations = false;
  options.shadow = false;
  options.transparent = true;
  options.always_on_top = true;
  options.skip_taskbar = true;
  options.focus = false;
  options.focusable = false;
  options.click_through = true;
  if (shell.create_window(id, options)) {
    shell.set_ignore_cursor_events(id, true);
    remember_place(id, place, shell.outer_rect(id));
  }
}

// Moves only overlays whose windows exist, each to its saved or default place on one monitor,
// which is worked out once.
void place_overlays(shell::Shell& shell, const Json& settings) {
  const MonitorRect monitor = overlay_monitor(shell, settings);
  for (const auto& row : display_table) {
    if (!shell.has_window(row.id)) continue;
    move_overlay(shell, row.id, overlay_position(row.id, settings, monitor, overlay_margins(row.id)));
  }
}

// Stores the normalised margins, grows the window by them and moves it by the change in left and
// top, so the content stays still on screen.
void apply_overlay_margins(shell::Shell& shell, std::string_view label, double l, double t, double r, double b) {
  const DisplayRecord* row = find_display(label);
  if (!row) return;
  const Margins next = normalise_margins(l, t, r, b);
  Margins old;
  {
    std::lock_guard guard(margins_lock);
    auto it = std::ranges::find(margin_entries, label, &MarginEntry::label);
    if (it != margin_entries.end()) old = it->margins;
    // Unchanged margins return here, before any resize or move. A label with no entry starts from
    // zero margins.
    if (old.left == next.left && old.top == next.top && old.right == next.right && old.bottom == next.bottom) return;
    if (it != margin_entries.end()) {
      it->margins = next;
    } else {
      margin_entries.push_back({std::string(label), next});
    }
  }
  const double scale = usable_scale(shell.scale_factor(label));
  const auto outer = shell.outer_rect(label);
  double height = row->height + next.top + next.bottom;
  // stats keeps its current height, converted to logical pixels, instead of adding the margins,
  // and falls back to the table height.
  if (label == "stats") height = outer && outer->height > 0 ? outer->height / scale : row->height;
  shell.set_size(label, row->width + next.left + next.right, height);
  // A shown window is where the user or the window system left it, unless
  // a move of ours has not gone through yet; a hidden one is where we last
  // put it.
  const auto placed = remembered_place(label);
  const auto reported = [&] { return OverlayPlace{outer->x / scale, outer->y / scale}; };
  std::optional<OverlayPlace> base;
  // A shown window whose corner still matches the one recorded before our last move has not moved
  // yet, so our target is used; otherwise its reported corner is used.
  if (outer && shell.is_visible(label)) {
    base = placed && same_corner(placed->seen, *outer) ? placed->place : reported();
  } else if (placed) {
    base = placed->place;
  } else if (outer) {
    base = reported();
  }
  if (base) {
    // The shift is rounded in physical pixels and converted back: e.g. scale 1.25 and a left
    // margin going from 0 to 10 give dx 13 and a move of 10.4 logical pixels to the left.
    const std::int32_t dx = round_i32((next.left - old.left) * scale);
    const std::int32_t dy = round_i32((next.top - old.top) * scale);
    // The shell places windows in logical pixels.
    move_overlay(shell, label, {base->x - dx / scale, base->y - dy / scale});
  }
}

void apply_overlay_visibility(shell::Shell& shell, std::string_view label, bool want) {
  if (!shell.has_window(label)) return;
  // Showing also needs DISPLAYS_ALLOWED; while the gate is closed, even a wanted overlay is
  // hidden.
  if (want && DISPLAYS_ALLOWED) {
    shell.show(label);
  } else {
    shell.hide(label);
  }
}

// The hide happens 75 ms later on a detached thread and only if TABBTN_VIS_GEN still equals
// generation, so a show in between cancels it. The thread holds shell by reference.
void hide_overlay_later(shell::Shell& shell, std::string label, std::uint64_t generation) {
  try {
    std::thread([&shell, label = std::move(label), generation] {
      std::this_thread::sleep_for(std::chrono::milliseconds(75));
      if (TABBTN_VIS_GEN == generation) apply_overlay_visibility(shell, label, false);
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the next show or hide decision settles the window.
  }
}

// Theme and opacity are always sent; the last coordinate and dino payloads only when there are
// any.
void push_overlay_state(shell::Shell& shell, std::string_view label, const Json& theme_vars, double opacity,
                        const std::optional<Json>& coord, const std::optional<Json>& dino) {
  shell.emit_to(label, "theme-update", theme_vars);
  shell.emit_to(label, "opacity-update", opacity);
  if (coord) live::emit_to_window(shell, "coord-update", label, *coord);
  if (dino) live::emit_to_window(shell, "dino-update", label, *dino);
}

// Saves the choice first and updates OVERLAY_SHOWN for known ids. It then creates the window if
// missing and pushes the current state only when turning it on. Last, it applies visibility and
// announces the new displays map and the tray menu.
void set_display_visible(shell::Shell& shell, AppState& state, std::string_view id, bool on,
                         const std::function<void()>& refresh_tray_menu) {
  SettingsStore& settings = *state.settings;
  set_settings_entry(settings, "displays", id, on);
  if (const auto index = overlay_index(id)) OVERLAY_SHOWN[*index] = on;
  create_overlay_window(shell, id, settings_snapshot(settings));
  if (on) {
    const Json snapshot = settings_snapshot(settings);
    push_overlay_state(shell, id, theme_vars(display_theme(snapshot, id)), display_opacity(snapshot, id),
                       state.last_coord.copy(), state.last_dino.copy());
  }
  apply_overlay_visibility(shell, id, on);
  shell.emit("displays-update", settings_get_path(settings, {"displays"}));
  if (refresh_tray_menu) refresh_tray_menu();
}

}  // namespace live
