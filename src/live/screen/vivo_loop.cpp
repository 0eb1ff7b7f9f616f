/*
 * Runs the status-bar reader on its own thread and opens its shared state to the rest of the
 * program. vivo_read_loop wires a VivoReader to the platform through VivoPorts lambdas and sleeps
 * for whatever each tick returns. screen_status_bar_link and screen_vivo_figures reach the same
 * process-wide slot, the latter under its lock.
 */
#include "live/screen/vivo_loop.hpp"

#include <chrono>
#include <thread>

#include "common/clock.hpp"
#include "core/flags.hpp"
#include "core/log.hpp"
#include "core/settings.hpp"
#include "live/game/game_focus.hpp"
#include "live/game/game_presence.hpp"
#include "live/router.hpp"
#include "live/screen/file_crosscheck.hpp"
#include "live/screen/live_readings.hpp"
#include "live/screen/vivo_reader.hpp"
#include "platform/screen_capture.hpp"

namespace live {
namespace {

std::uint64_t monotonic_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::uint64_t wall_ms() {
  const std::int64_t now = unix_time_ms();
  // A clock at or before 1970 reads as 0.
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

// Each hand-over forwards to the live-readings function of the same name on the one slot, adding
// the wall time or the app log where needed.
class ScreenStatusBarLink final : public StatusBarLink {
 public:
  void merge_live_readings(Json& payload) override { live::merge_live_readings(vivo_state_slot(), payload, wall_ms()); }
  void crosscheck_with_file(std::uint64_t written_ms, float hunger, float thirst) override {
    live::crosscheck_with_file(vivo_state_slot(), written_ms, hunger, thirst,
                               [](const std::string& line) { app_log("vivo", line); });
  }
  void reset_stat_models() override { live::reset_stat_models(vivo_state_slot()); }
};

}  // namespace

StatusBarLink& screen_status_bar_link() {
  // A function-local static: one link for the process, made on the first call.
  static ScreenStatusBarLink link;
  return link;
}

std::optional<VivoFigures> screen_vivo_figures() {
  VivoStateSlot& slot = vivo_state_slot();
  std::lock_guard guard(slot.lock);
  if (!slot.state) return std::nullopt;
  const VivoState& s = *slot.state;
  VivoFigures f;
  f.cost_us = s.reading_time_us;
  f.interval_ms = s.reading_interval_ms;
  f.readings = s.readings;
  // The scale is only reported once a HUD has been found.
  if (s.found) f.hud_scale = s.scale;
  return f;
}

void vivo_read_loop(shell::Shell& shell, AppState& state) {
  ScreenCaptureCache cache;
  VivoReader reader(vivo_state_slot());
  VivoPorts ports;
  ports.settings = [&state] { return settings_snapshot(*state.settings); };
  ports.game_in_foreground = [] { return game_in_foreground(); };
  ports.tab_visible = [] { return TAB_VISIBLE.load(); };
  ports.set_hud_visible = [](bool on) { HUD_VISIBLE = on; };
  ports.game_client_rect = [&cache]() -> std::optional<ScreenRect> {
    // The game's own pixels where a compositor keeps them, so the program's
    // overlays over the HUD never get measured.
    const auto window = foreground_window();
    // Without a foreground window the cache is given 0.
    cache.set_source_window(window.value_or(0));
    return game_client_rect();
  };
  ports.capture = [&cache](const ScreenBox& box) -> std::optional<ScreenPixels> {
    const auto pixels = capture_screen_region(cache, box.x, box.y, box.width, box.height);
    if (!pixels) return std::nullopt;
    // The origin comes from the box asked for; width, height and bytes come from the capture.
    return ScreenPixels{box.x, box.y, pixels->width, pixels->height, pixels->bytes};
  };
  ports.monotonic_ns = monotonic_ns;
  ports.unix_ms = wall_ms;
  ports.dino_slot = [&state] { return state.last_dino.copy(); };
  ports.route_dino_update = [&shell](const Json& payload) { route_live_event(shell, "dino-update", payload, false); };
  ports.log = [](const std::string& line) { app_log("vivo", line); };
  // The first tick waits 200 ms; after that each tick sets the next wait.
  std::chrono::milliseconds sleep{200};
  for (;;) {
    std::this_thread::sleep_for(sleep);
    // Without the game there is no status bar to read: a tick would only
    // report it hidden, so that is said once and the loop waits for the game.
    if (!game_presence().running()) {
      ports.set_hud_visible(false);
      // Blocks until the game runs, then goes round again, so the next tick still follows the
      // usual sleep.
      game_presence().wait_until_running();
      continue;
    }
    sleep = reader.tick(ports);
  }
}

}  // namespace live
