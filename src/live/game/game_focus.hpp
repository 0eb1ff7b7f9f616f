#pragma once
// Who has the user's attention: the game in front, or the program's own map
// panel (which the user opened over the game, so the game's overlays keep
// drawing while it is up and a moment after).

#include <cstdint>
#include <optional>

#include "live/game/game_window.hpp"

namespace live {

struct PanelTimes {
  bool open = false;
  std::uint64_t opened_ms = 0;  // 0: never
  std::uint64_t closed_ms = 0;  // 0: never
};

// Recently closed (at most 900 ms ago), or open and (opened at most 700 ms
// ago, or one of the program's own windows in front). An elapsed time is
// now minus the stored time, 0 when the stored time is later.
bool own_ui_grace(const PanelTimes& panel, std::uint64_t now_ms, bool own_window_in_front);

// The same with the panel's shared times and the desktop's foreground window,
// at `now_ms` on the map-screen button's clock.
bool own_ui_grace(std::uint64_t now_ms);

// Keeps a yes to "is the foreground process the game?" while the same window
// of the same living process stays in front, so the answer is not read from
// /proc on every look (a window dies with its process's connection, so its
// pid is not reused under it). A no is never kept: a starting process may
// yet become the game when it rewrites its argv[0].
class GameForegroundMemo {
 public:
  template <class ReadIsGame, class Alive>
  bool is_game(WindowId window, std::int64_t pid, ReadIsGame read_is_game, Alive alive) {
    if (known_ && window_ == window && pid_ == pid && alive(pid)) return true;
    known_ = read_is_game(pid);
    window_ = window, pid_ = pid;
    return known_;
  }

 private:
  bool known_ = false;
  WindowId window_ = 0;
  std::int64_t pid_ = 0;
};

// The foreground window belongs to the game: its process's image path
// contains "theisle" in any case.
bool game_in_foreground();

// The foreground window, when it is the game's.
std::optional<WindowId> game_window_in_front();

// The foreground window's inside on the screen, when it is the game's.
std::optional<ScreenRect> game_client_rect();

// A window rectangle lies within the game's client area, 12 pixels of slack
// on every side, and that area is not empty.
bool covered_by_game(const ScreenRect& window, const ScreenRect& game);

}  // namespace live
