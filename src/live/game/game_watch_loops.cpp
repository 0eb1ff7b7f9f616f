/*
 * Runs the three game watches as endless loops over their ticks. The monitor tick publishes game
 * presence, follows the game's monitor into settings and the shell, emits jogo-estado on change
 * and drives the exit with the game; the focus tick sets GAME_FOCUSED; the main-window tick keeps
 * MAIN_VISIBLE and MAIN_COVERED.
 */
#include "live/game/game_watch_loops.hpp"

#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>

#include "core/flags.hpp"
#include "core/settings.hpp"
#include "live/game/game_focus.hpp"
#include "live/game/game_monitor.hpp"
#include "live/game/game_presence.hpp"
#include "live/game/panel_times.hpp"
#include "live/heading/heading_wake.hpp"
#include "live/router.hpp"

namespace live {
namespace {

// An unsigned value above the int64 maximum is rejected before get<std::int64_t> reads it.
bool fits_i64_integer(const Json& value) {
  return value.is_number_integer() &&
         (!value.is_number_unsigned() ||
          value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

constexpr std::string_view main_label = "main";

}  // namespace

void GameMonitorWatch::follow_monitor(std::int64_t pid) {
  const auto window = desktop_.find_game_window(pid);
  if (!window) return;
  const auto monitor = desktop_.window_monitor(*window);
  if (!monitor) return;
  const auto monitors = shell_.monitors();
  const auto index = shell_monitor_at(monitors, monitor->x, monitor->y);
  // Stops unless the monitor maps to a shell entry that differs from the recorded one, so the rest
  // runs once per new monitor.
  if (!index || !record_game_monitor(*index)) return;

  SettingsStore& settings = *state_.settings;
  const Json last = settings_get_path(settings, {"lastGameMonitor"});
  // Writes lastGameMonitor only when the stored value is not already this index: stored 1 and
  // found 1 writes nothing.
  if (!(fits_i64_integer(last) && last.get<std::int64_t>() == static_cast<std::int64_t>(*index))) {
    settings_set_key(settings, "lastGameMonitor", *index);
  }
  follower_.game_monitor_changed(settings_snapshot(settings));
  shell_.emit("monitor-jogo", *index);
}

void GameMonitorWatch::tick() {
  // One search a tick: it reads every process's name, which is the loop's main cost.
  const auto pid = desktop_.find_game_process();
  const bool found = pid.has_value();
  game_presence().set(found);
  if (found) follow_monitor(*pid);

  const auto path = desktop_.game_user_settings_path();
  bool exists = false;
  if (path) {
    std::error_code ec;
    const auto status = std::filesystem::status(*path, ec);
    exists = !ec && std::filesystem::exists(status);
  }
  const auto mode = desktop_.read_fullscreen_mode();
  Json now{{"jogo", found}, {"modo", mode ? Json(*mode) : Json(nullptr)}, {"existe", exists}};
  // Emitted only when one of the three fields differs; the first tick always emits, since
  // previous_state_ starts as null.
  if (now != previous_state_) {
    previous_state_ = now;
    shell_.emit("jogo-estado", now);
  }

  // Anything other than a JSON true counts as off.
  const bool auto_game = settings_get_path(*state_.settings, {"autoGame"}) == Json(true);
  if (exit_.tick(found, auto_game, SCREEN_FIX_BUSY) != ExitStep::check_main_window) return;
  const bool exists_main = shell_.has_window(main_label);
  if (exit_for_main_window(exists_main, exists_main && shell_.is_visible(main_label),
                           exists_main && shell_.is_minimized(main_label))) {
    shell_.exit(0);
  } else {
    exit_.main_window_shown();
  }
}

void GameFocusWatch::tick() {
  ++ticks_;
  const bool focused = desktop_.game_in_foreground() || desktop_.own_ui_grace();
  const bool changed = last_ != focused;
  if (!changed) {
    // An unchanged focus is repeated every fifth tick, about every 2 seconds at 400 ms per tick.
    if (ticks_ % 5 == 0) shell_.emit("game-focus", focused);
  } else {
    shell_.emit("game-focus", focused);
    // Read before GAME_FOCUSED changes, so resend_overlay_coords can compare the old drawing state
    // with the new.
    const bool was_drawing = overlays_should_draw();
    GAME_FOCUSED = focused;
    // Mouse-look may begin: a resting heading loop tests it at once.
    if (focused) heading_wake().wake();
    resend_overlay_coords(shell_, state_, was_drawing);
    last_ = focused;
  }
  follower_.focus_ticked(changed);
}

bool GameFocusWatch::at_rest() const { return last_ == false && !PANEL_OPEN.load(); }

void main_window_watch_tick(shell::Shell& shell, AppState& state, GameDesktop& desktop) {
  const std::uint64_t handle = MAIN_HWND;
  if (handle == 0) return;
  const auto [visible, minimised] = desktop.hwnd_visibility(handle);
  // Minimised counts as not visible here, and a window that is not visible is never covered.
  const bool now_visible = visible && !minimised;
  bool now_covered = false;
  if (now_visible) {
    const auto game = desktop.game_client_rect();
    // The main window's rectangle is asked for only when the game is in front.
    const auto main = game ? desktop.window_rect(handle) : std::nullopt;
    now_covered = game && main && covered_by_game(*main, *game);
  }
  const bool old_visible = MAIN_VISIBLE.exchange(now_visible);
  const bool old_covered = MAIN_COVERED.exchange(now_covered);
  // Both exchanges run before the test, so each flag is always stored; sending is updated when
  // either one changed.
  if (old_visible != now_visible || old_covered != now_covered) update_main_sending(shell, state);
}

void game_monitor_loop(shell::Shell& shell, AppState& state, GameDesktop& desktop, GameFollower& follower) {
  GameMonitorWatch watch(shell, state, desktop, follower);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    watch.tick();
  }
}

void game_focus_loop(shell::Shell& shell, AppState& state, GameDesktop& desktop, GameFollower& follower) {
  GameFocusWatch watch(shell, state, desktop, follower);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    watch.tick();
    // Blocks only with no game and a focus that cannot turn without it; the next game found by the
    // monitor loop wakes it.
    if (!game_presence().running() && watch.at_rest()) game_presence().wait_until_running();
  }
}

void main_window_watch_loop(shell::Shell& shell, AppState& state, GameDesktop& desktop) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    main_window_watch_tick(shell, state, desktop);
    // A hidden or minimised main window is not covered by anything: only its
    // being shown again matters, and the desktop tells that, so the loop
    // rests until then instead of asking four times a second.
    const std::uint64_t handle = MAIN_HWND;
    // The wait returns at once when the desktop cannot announce changes, so the loop then falls
    // back to its 250 ms ticks.
    if (handle != 0 && !MAIN_VISIBLE) desktop.wait_visibility_change(handle, std::chrono::seconds(10));
  }
}

}  // namespace live
