#pragma once
// The three overlays over the game ("minimap", "coords", "stats"): building
// their windows, placing them on the chosen or the game's monitor with the
// user's layout and the margins each page asks for, showing them whenever
// the user wants them and the gate allows, and pushing each one's look.
//
// Window operations are posted by the shell, so every function here may be
// called from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "core/app_state.hpp"
#include "live/services.hpp"
#include "shell/shell.hpp"

namespace live {

// The generation of the map-screen button's show and hide decisions; a
// delayed hide acts only when it is unchanged.
inline std::atomic<std::uint64_t> TABBTN_VIS_GEN{0};

// --- placement, pure ---

// Setting "monitor" when it is an integer that fits 64 bits (a negative one
// names no monitor); else the game's monitor when known; else an integer
// "lastGameMonitor"; else none.
std::optional<std::int64_t> overlay_monitor_index(const Json& settings, std::optional<std::size_t> game_monitor);

// The chosen monitor, else the primary, else the first, else 1920x1080 at
// (0, 0); position and size divided by its scale.
MonitorRect monitor_logical_rect(std::span<const shell::Monitor> monitors, std::optional<std::int64_t> index);

struct OverlayPlace {
  double x = 0, y = 0;
};
// The window's logical top-left corner: the saved layout entry (both "x" and
// "y" numbers) or the default corner, relative to the monitor, less the left
// and top margins so the content, not the window, sits there.
OverlayPlace overlay_position(std::string_view label, const Json& settings, const MonitorRect& monitor,
                              const Margins& margins);

// A page's margins: non-finite values become 0, others are clamped to 0..120
// and rounded half away from zero.
Margins normalise_margins(double left, double top, double right, double bottom);

// The look an overlay is switched on with: its theme ("jungle" when not a
// text) and its opacity (a number clamped to 0.15..1; 1 when absent or not finite).
std::string display_theme(const Json& settings, std::string_view id);
double display_opacity(const Json& settings, std::string_view id);

// --- the windows ---

// The margins stored for an overlay (zeros when none).
Margins overlay_margins(std::string_view label);

// How the program addresses a page (its own scheme when the pages are
// installed); set once at set-up. Until then a page's path is used as is.
void set_overlay_page_url(std::function<std::string(std::string_view page)> page_url);

// Builds overlay `id` hidden at its place, unless it is not a display or exists.
void create_overlay_window(shell::Shell& shell, std::string_view id, const Json& settings);

// Moves every existing overlay to its place for these settings.
void place_overlays(shell::Shell& shell, const Json& settings);

// Body of "ov_folga" for the calling window: stores the margins, grows the
// window by them and shifts it so its content keeps its place on screen.
void apply_overlay_margins(shell::Shell& shell, std::string_view label, double l, double t, double r, double b);

// Shows the window when wanted and DISPLAYS_ALLOWED, else hides it; a
// missing window is left alone. Who has the focus does not matter here: it
// only sets how often the overlays draw.
void apply_overlay_visibility(shell::Shell& shell, std::string_view label, bool want);

// On a thread of its own: after 75 ms hides `label`, unless TABBTN_VIS_GEN
// has moved on from `generation`.
void hide_overlay_later(shell::Shell& shell, std::string label, std::uint64_t generation);

// "theme-update" and "opacity-update" to that window, then the last
// coordinates and dinosaur under the names its page listens to.
void push_overlay_state(shell::Shell& shell, std::string_view label, const Json& theme_vars, double opacity,
                        const std::optional<Json>& coord, const std::optional<Json>& dino);

// Body of "show_display" and the tray's switches.
void set_display_visible(shell::Shell& shell, AppState& state, std::string_view id, bool on,
                         const std::function<void()>& refresh_tray_menu);

// The flag index of an overlay in OVERLAY_SHOWN, or none.
std::optional<std::size_t> overlay_index(std::string_view id);

namespace detail {
// Forgets every stored margin: a seam for tests only.
void reset_overlay_margins();
}  // namespace detail

}  // namespace live
