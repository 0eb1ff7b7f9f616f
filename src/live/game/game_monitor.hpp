#pragma once
// Which monitor the game's window lies on: the XRandR monitor it overlaps
// most (else the nearest), matched to the shell's monitor list by its
// top-left corner. GameMonitorRecord keeps the last one found.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "live/game/game_window.hpp"
#include "shell/shell.hpp"

namespace live {

// The monitor a rectangle belongs to: the one it overlaps most, else the one
// nearest to it (squared distance between the rectangles); nothing for an
// empty list.
std::optional<std::size_t> nearest_monitor(const ScreenRect& rect, std::span<const ScreenRect> monitors);

// The first entry of the shell's list whose top-left corner is (x, y).
std::optional<std::size_t> shell_monitor_at(std::span<const shell::Monitor> monitors, std::int32_t x,
                                            std::int32_t y);

// The XRandR monitors of this thread's display, physical pixels.
std::vector<ScreenRect> randr_monitors();

// The rectangle of the monitor window `window` lies on (the nearest one).
std::optional<ScreenRect> window_monitor(WindowId window);

// The game window's monitor, as an index into the shell's list. Once known it
// stays known for the process.
struct GameMonitorRecord {
  bool known = false;
  std::size_t index = 0;
};
// A copy of the record, taken under its lock.
GameMonitorRecord game_monitor();
// Records the game's monitor; false when it was already known at that index.
bool record_game_monitor(std::size_t index);

namespace detail {
// Forgets the game's monitor: a seam for tests only.
void reset_game_monitor();
}  // namespace detail

}  // namespace live
