#pragma once
// Live event routing: decides, per live event and per window, whether a copy
// goes out now, at most once per 100 ms, or not at all, so that a window whose
// page is hidden or not drawing is not flooded; keeps the main window's web
// view drawing only while it is on screen; and sends the last known state to
// a window that starts drawing again.
//
// Every copy is addressed to one window's page under "<event>:<label>".

#include <cstdint>
#include <string_view>

#include "common/json.hpp"
#include "core/app_state.hpp"
#include "shell/shell.hpp"

namespace live {

// The windows that show live events, in the order they are served.
inline constexpr std::string_view routing_windows[] = {"main", "mapajogo", "minimap", "coords", "stats"};

// Whole milliseconds since the sending clock's first use, plus 1, so that a
// stored 0 means "never".
std::uint64_t envio_clock_ms();

// The overlays draw while being arranged, during a preview, and while the game
// has the user's attention with no map screen or menu over it.
bool overlays_should_draw();

// One copy of `event` to window `label`'s page, also when it equals the last
// one the page was handed (re-sends restore a page's state).
void emit_to_window(shell::Shell& shell, std::string_view event, std::string_view label, const Json& payload);

// Sends a live event ("coord-update", "dino-update" or "giro-yaw"; any other
// name sends nothing) to the windows that should hear it now, sparing each
// page a copy equal to the last one it was handed. Callable from any thread;
// the payload is serialised once, and only when a copy goes out.
void route_live_event(shell::Shell& shell, std::string_view event, const Json& payload, bool force);

// Recomputes SENDING_ACTIVE from MAIN_VISIBLE and MAIN_COVERED; only the caller
// that changes it shows or hides the main web view, logs and re-sends.
void update_main_sending(shell::Shell& shell, AppState& state);

// The stored last coordinate and dinosaur payloads, each when held, to one window.
void reemit_last_state(shell::Shell& shell, AppState& state, std::string_view label);

// When the overlays have just started drawing (they did not before the
// caller's change, and do now), the last coordinates to every switched-on overlay.
void resend_overlay_coords(shell::Shell& shell, AppState& state, bool was_drawing);

namespace detail {
// route_live_event at a given time on the sending clock, and a fresh throttle
// state: seams for tests only.
void route_live_event_at(shell::Shell& shell, std::string_view event, const Json& payload, bool force,
                         std::uint64_t now);
void reset_throttle();
}  // namespace detail

}  // namespace live
