/*
 * Decides whether the game or the program's own map panel holds the user's attention, from the
 * foreground window, its owner process and the panel's shared times. Thread-local memos re-read
 * the owner pid only after a new foreground read, and keep a yes for the game while the same
 * window and process stay.
 */
#include "live/game/game_focus.hpp"

#include <unistd.h>

#include "live/game/panel_times.hpp"
#include "platform/game_process.hpp"
#include "platform/process.hpp"

namespace live {
namespace {

// Clamps to 0 so a stored time later than now counts as just now instead of wrapping around as an
// unsigned value.
std::uint64_t elapsed(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

// The owner of the foreground window, asked again only when the foreground
// was read anew: a window that stays in front keeps its process.
std::optional<std::int64_t> foreground_pid(WindowId window) {
  thread_local std::uint64_t reads = 0;
  thread_local WindowId last = 0;
  thread_local std::optional<std::int64_t> pid;
  const std::uint64_t now = foreground_reads();
  // A missing pid is never kept: it is asked again on the next call.
  if (!(pid && reads == now && last == window)) {
    reads = now;
    last = window;
    pid = window_pid(window);
  }
  return pid;
}

// Several loops ask many times a second; each keeps its own memo.
bool foreground_is_game(WindowId window, std::int64_t pid) {
  thread_local GameForegroundMemo memo;
  return memo.is_game(window, pid, [](std::int64_t p) { return process_is_game(p); }, process_exists);
}

bool own_window_in_front() {
  const auto window = foreground_window();
  if (!window) return false;
  const auto pid = foreground_pid(*window);
  return pid && *pid == static_cast<std::int64_t>(::getpid());
}

}  // namespace

bool own_ui_grace(const PanelTimes& panel, std::uint64_t now, bool own_in_front) {
  const bool recently_closed = panel.closed_ms != 0 && elapsed(now, panel.closed_ms) <= 900;
  const bool recently_opened = panel.opened_ms != 0 && elapsed(now, panel.opened_ms) <= 700;
  // Example: closed at 1000 and now 1800 gives 800, at most 900, so grace holds even with the
  // panel shut; opened at 1000, still open, now 1800 needs an own window in front.
  return recently_closed || (panel.open && (recently_opened || own_in_front));
}

bool own_ui_grace(std::uint64_t now_ms) {
  const PanelTimes panel{PANEL_OPEN.load(), PANEL_OPENED_MS.load(), PANEL_CLOSED_MS.load()};
  // The foreground is asked only when the answer can depend on it.
  const bool closed_recently = panel.closed_ms != 0 && elapsed(now_ms, panel.closed_ms) <= 900;
  // When recently closed or shut, the foreground cannot change the answer, so the X query is
  // skipped.
  if (closed_recently || !panel.open) return own_ui_grace(panel, now_ms, false);
  return own_ui_grace(panel, now_ms, own_window_in_front());
}

bool game_in_foreground() {
  const auto window = foreground_window();
  if (!window) return false;
  const auto pid = foreground_pid(*window);
  // Pids of 0 or below are rejected before the memo reads the process for them.
  return pid && *pid > 0 && foreground_is_game(*window, *pid);
}

std::optional<WindowId> game_window_in_front() {
  const auto window = foreground_window();
  if (!window) return std::nullopt;
  const auto pid = foreground_pid(*window);
  if (!pid || *pid <= 0 || !foreground_is_game(*window, *pid)) return std::nullopt;
  return window;
}

std::optional<ScreenRect> game_client_rect() {
  const auto window = game_window_in_front();
  if (!window) return std::nullopt;
  return client_rect_on_screen(*window);
}

bool covered_by_game(const ScreenRect& w, const ScreenRect& g) {
  if (g.width <= 0 || g.height <= 0) return false;
  // Edges are computed in 64 bits so x plus width cannot overflow 32-bit coordinates.
  const std::int64_t left = w.x, top = w.y, right = std::int64_t{w.x} + w.width, bottom = std::int64_t{w.y} + w.height;
  // Example: a game at (0,0) sized 1920 by 1080 accepts a window from (-12,-12) to (1932,1092).
  return left >= std::int64_t{g.x} - 12 && top >= std::int64_t{g.y} - 12 &&
         right <= std::int64_t{g.x} + g.width + 12 && bottom <= std::int64_t{g.y} + g.height + 12;
}

}  // namespace live
