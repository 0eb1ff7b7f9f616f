#include "live/router.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <string>

#include "core/flags.hpp"
#include "core/log.hpp"

namespace live {
namespace {

enum class Route { skip, now, throttle };

constexpr std::size_t window_count = std::size(routing_windows);
constexpr std::size_t first_overlay = 2;  // minimap, coords, stats follow main and mapajogo

// Last throttled send per routing window, on the sending clock; 0 = never.
std::array<std::atomic<std::uint64_t>, window_count> last_send{};

struct Snapshot {
  bool sending = false;
  bool panel_open = false;
  bool overlays_draw = false;
  std::array<bool, 3> shown{};
};

Route coord_route(std::size_t window, const Snapshot& s) {
  if (window == 0) return s.sending ? Route::now : Route::throttle;
  if (window == 1) return s.panel_open ? Route::now : Route::throttle;
  if (!s.shown[window - first_overlay]) return Route::skip;
  return s.overlays_draw ? Route::now : Route::throttle;
}

Route dino_route(std::size_t window, const Snapshot& s) {
  if (window == 0) return s.sending ? Route::now : Route::skip;
  if (window == 1) return s.panel_open ? Route::now : Route::skip;
  if (routing_windows[window] == "stats") return s.shown[2] ? Route::now : Route::skip;
  return Route::skip;
}

Route yaw_route(std::size_t window, const Snapshot& s, bool force) {
  if (window == 0) return s.sending || force ? Route::now : Route::skip;
  if (window == 1) return s.panel_open || force ? Route::now : Route::skip;
  if (routing_windows[window] == "minimap") return s.shown[0] ? Route::now : Route::skip;
  return Route::skip;
}

// Claims the window's throttle slot; false when a copy went out less than
// 100 ms ago or another thread claimed it first.
bool claim_throttle(std::size_t window, std::uint64_t now) {
  std::uint64_t last = last_send[window].load();
  const std::uint64_t elapsed = now > last ? now - last : 0;
  if (elapsed < 100) return false;
  return last_send[window].compare_exchange_strong(last, now);
}

std::string copy_name(std::string_view event, std::string_view label) {
  std::string name;
  name.reserve(event.size() + 1 + label.size());
  name.append(event).append(":").append(label);
  return name;
}

}  // namespace

std::uint64_t envio_clock_ms() {
  static const auto start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) + 1;
}

bool overlays_should_draw() {
  if (ARRANGE_MODE) return true;
  if (envio_clock_ms() < PREVIEW_UNTIL.load()) return true;
  return GAME_FOCUSED && !TAB_VISIBLE;
}

void emit_to_window(shell::Shell& shell, std::string_view event, std::string_view label, const Json& payload) {
  shell.emit_text_to(label, copy_name(event, label), json_text(payload), shell::Repeat::send);
}

void route_live_event(shell::Shell& shell, std::string_view event, const Json& payload, bool force) {
  detail::route_live_event_at(shell, event, payload, force, envio_clock_ms());
}

void detail::reset_throttle() {
  for (auto& t : last_send) t = 0;
}

void detail::route_live_event_at(shell::Shell& shell, std::string_view event, const Json& payload, bool force,
                                 std::uint64_t now) {
  Snapshot s;
  s.sending = SENDING_ACTIVE;
  s.panel_open = PANEL_PAGE_OPEN;
  s.overlays_draw = overlays_should_draw();
  for (std::size_t i = 0; i < s.shown.size(); ++i) s.shown[i] = OVERLAY_SHOWN[i];

  enum class Kind { coord, dino, yaw };
  Kind kind;
  if (event == "coord-update") kind = Kind::coord;
  else if (event == "dino-update") kind = Kind::dino;
  else if (event == "giro-yaw") kind = Kind::yaw;
  else return;

  std::array<std::size_t, window_count> to{};
  std::size_t copies = 0;
  for (std::size_t w = 0; w < window_count; ++w) {
    const Route route = kind == Kind::coord  ? coord_route(w, s)
                        : kind == Kind::dino ? dino_route(w, s)
                                             : yaw_route(w, s, force);
    if (route == Route::skip) continue;
    if (route == Route::throttle && !claim_throttle(w, now)) continue;
    to[copies++] = w;
  }
  if (copies == 0) return;
  // A copy equal to the page's last one of this event would repaint nothing
  // new, except a position: its arrival alone tells the page the fixes are
  // still live (a player standing still must not be shown as not updating).
  const auto repeat = kind == Kind::coord ? shell::Repeat::send : shell::Repeat::skip;
  auto send = [&shell, event = std::string(event), text = json_text(payload), repeat, to, copies] {
    for (std::size_t i = 0; i < copies; ++i) {
      const std::string_view label = routing_windows[to[i]];
      shell.emit_text_to(label, copy_name(event, label), text, repeat);
    }
  };
  // Each copy is delivered on the main thread: several copies of one event
  // go there as one piece of work, which wakes it once, not once per page
  // (there it runs them at once).
  if (copies == 1) {
    send();
  } else {
    shell.post(std::move(send));
  }
}

void update_main_sending(shell::Shell& shell, AppState& state) {
  const bool sending = MAIN_VISIBLE && !MAIN_COVERED;
  if (SENDING_ACTIVE.exchange(sending) == sending) return;
  if (shell.has_window("main")) {
    // Posted calls from two quick flips may land in either order, so each
    // applies the flag as it stands when it runs, not the value it was made with.
    shell.post([&shell] { shell.set_webview_visible("main", SENDING_ACTIVE.load()); });
  }
  app_log("envio", sending ? "principal na tela" : "principal fora da tela: desenho parado");
  if (sending) reemit_last_state(shell, state, "main");
}

void reemit_last_state(shell::Shell& shell, AppState& state, std::string_view label) {
  const auto coords = state.last_coord.copy();
  const auto dino = state.last_dino.copy();
  if (coords) emit_to_window(shell, "coord-update", label, *coords);
  if (dino) emit_to_window(shell, "dino-update", label, *dino);
}

void resend_overlay_coords(shell::Shell& shell, AppState& state, bool was_drawing) {
  if (was_drawing || !overlays_should_draw()) return;
  const auto coords = state.last_coord.copy();
  if (!coords) return;
  const std::string text = json_text(*coords);
  for (std::size_t i = 0; i < OVERLAY_SHOWN.size(); ++i) {
    if (!OVERLAY_SHOWN[i]) continue;
    const std::string_view label = routing_windows[first_overlay + i];
    shell.emit_text_to(label, copy_name("coord-update", label), text, shell::Repeat::send);
  }
}

}  // namespace live
