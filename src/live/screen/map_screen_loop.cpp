/*
 * Runs the map-screen detector's thread. It wires the detector's ports to the desktop: foreground
 * window, captures through the thread's own cache, TAB_VISIBLE, the "tab-visible" event and the
 * log. It then ticks every 250 ms. After each change, resend_after_tab_change hands the overlay
 * coordinates on again.
 */
#include "live/screen/map_screen_loop.hpp"

#include <chrono>
#include <thread>

#include "core/flags.hpp"
#include "core/log.hpp"
#include "live/game/game_focus.hpp"
#include "live/game/game_presence.hpp"
#include "live/router.hpp"
#include "live/screen/map_screen.hpp"
#include "live/screen/window_frame.hpp"
#include "platform/screen_capture.hpp"

namespace live {

void resend_after_tab_change(shell::Shell& shell, AppState& state, bool previous) {
  // Built from the state before the change. Arrange mode, a preview still running, or the game
  // focused while the tab was hidden (previous false) all give true.
  const bool was_drawing =
      ARRANGE_MODE.load() || envio_clock_ms() < PREVIEW_UNTIL.load() || (GAME_FOCUSED.load() && !previous);
  resend_overlay_coords(shell, state, was_drawing);
}

void tab_screen_detect_loop(shell::Shell& shell, AppState& state, std::function<bool()> own_ui_grace) {
  ScreenCaptureCache cache;
  MapScreenDetector detector;
  MapScreenPorts ports;
  ports.own_ui_grace = std::move(own_ui_grace);
  ports.game_in_foreground = [] { return game_in_foreground(); };
  ports.cursor_shown = [] { return cursor_shown(); };
  ports.foreground_window = []() -> std::optional<std::pair<WindowId, ScreenRect>> {
    const auto window = foreground_window();
    if (!window) return std::nullopt;
    const auto rect = window_outer_rect(*window);
    if (!rect) return std::nullopt;
    return std::pair{*window, *rect};
  };
  ports.capture = [&cache](WindowId window, const ScreenBox& box) -> std::optional<ScreenPixels> {
    // The cache is pointed at the window before every capture, because the foreground window can
    // differ from tick to tick.
    cache.set_source_window(window);
    const auto pixels = capture_screen_region(cache, box.x, box.y, box.width, box.height);
    if (!pixels) return std::nullopt;
    // The band's screen origin is kept with its pixels, so the result stays tied to screen
    // coordinates.
    return ScreenPixels{box.x, box.y, pixels->width, pixels->height, pixels->bytes};
  };
  ports.exchange_flag = [](bool visible) { return TAB_VISIBLE.exchange(visible); };
  ports.emit = [&shell](bool visible) { shell.emit("tab-visible", Json(visible)); };
  ports.resend_after_change = [&shell, &state](bool previous) { resend_after_tab_change(shell, state, previous); };
  ports.log = [](const std::string& line) { app_log("tela", line); };
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    detector.tick(ports);
    // Without the game there is no map screen to look for: no ticks until it runs.
    if (!game_presence().running() && detector.at_rest()) game_presence().wait_until_running();
  }
}

}  // namespace live
