/*
 * Finds the monitor under a window from the XRandR list and keeps a process-wide record of the
 * game's monitor as an index into the shell's list. window_monitor chains the window's screen
 * rectangle, randr_monitors and nearest_monitor; the record sits behind one mutex, and
 * record_game_monitor reports only changes.
 */
#include "live/game/game_monitor.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <mutex>

#include "platform/x11_connection.hpp"

namespace live {
namespace {

// Guards record; every read and write of it below takes this lock.
std::mutex record_lock;
GameMonitorRecord record;

std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  // Length of the intersection of two ranges, never negative: 0..100 and 80..200 give 20.
  return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// How far apart two ranges are; 0 when they touch or overlap.
std::int64_t gap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  if (a1 < b0) return b0 - a1;
  if (b1 < a0) return a0 - b1;
  return 0;
}

}  // namespace

std::optional<std::size_t> nearest_monitor(const ScreenRect& r, std::span<const ScreenRect> monitors) {
  std::optional<std::size_t> best;
  std::int64_t best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    const std::int64_t area = overlap(r.x, std::int64_t{r.x} + r.width, m.x, std::int64_t{m.x} + m.width) *
                              overlap(r.y, std::int64_t{r.y} + r.height, m.y, std::int64_t{m.y} + m.height);
    // Strict greater-than keeps the earlier monitor on a tie, and zero overlap never qualifies, so
    // only real overlap ends the search here.
    if (area > best_area) {
      best = i;
      best_area = area;
    }
  }
  if (best) return best;
  std::int64_t best_distance = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    const std::int64_t dx = gap(r.x, std::int64_t{r.x} + r.width, m.x, std::int64_t{m.x} + m.width);
    const std::int64_t dy = gap(r.y, std::int64_t{r.y} + r.height, m.y, std::int64_t{m.y} + m.height);
    // Squared distance stays in int64 and needs no square root; gaps of 3 and 4 give 25.
    const std::int64_t distance = dx * dx + dy * dy;
    // Also strict: the first monitor at the least distance wins.
    if (!best || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<std::size_t> shell_monitor_at(std::span<const shell::Monitor> monitors, std::int32_t x,
                                            std::int32_t y) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].bounds.x == x && monitors[i].bounds.y == y) return i;
  }
  return std::nullopt;
}

std::vector<ScreenRect> randr_monitors() {
  std::vector<ScreenRect> out;
  Display* d = thread_display();
  if (!d) return out;
  int event_base = 0, error_base = 0;
  // Without the extension, or when XRRGetMonitors returns nothing, the list stays empty and the
  // single-screen fallback below applies.
  if (XRRQueryExtension(d, &event_base, &error_base)) {
    int count = 0;
    if (XRRMonitorInfo* list = XRRGetMonitors(d, DefaultRootWindow(d), True, &count)) {
      for (int i = 0; i < count; ++i) out.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
      XRRFreeMonitors(list);
    }
  }
  // Syncs so any error from the RandR requests has arrived, then takes it before the fallback
  // reads the screen size.
  XSync(d, False);
  take_x_error(d);
  if (out.empty()) {
    // No RandR: the one screen is the monitor.
    out.push_back({0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))});
  }
  return out;
}

std::optional<ScreenRect> window_monitor(WindowId window) {
  const auto rect = client_rect_on_screen(window);
  if (!rect) return std::nullopt;
  const auto monitors = randr_monitors();
  const auto index = nearest_monitor(*rect, monitors);
  if (!index) return std::nullopt;
  return monitors[*index];
}

bool record_game_monitor(std::size_t index) {
  std::lock_guard guard(record_lock);
  // The same index as recorded returns false, so the caller neither stores nor announces it again.
  if (record.known && record.index == index) return false;
  record = {true, index};
  return true;
}

void detail::reset_game_monitor() {
  std::lock_guard guard(record_lock);
  record = {};
}

GameMonitorRecord game_monitor() {
  std::lock_guard guard(record_lock);
  return record;
}

}  // namespace live
