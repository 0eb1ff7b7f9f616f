#pragma once
// The three loops that follow the game: its process, monitor and settings
// file once a second (and the exit with the game), who has the user's
// attention every 400 ms, and whether the main window is on screen and not
// behind the game every 250 ms. Each loop is one tick repeated after its
// sleep; the ticks are what tests drive. What follows the game beyond these
// loops (the overlays) hears of it through a GameFollower.

#include <cstdint>
#include <optional>

#include "common/json.hpp"
#include "core/app_state.hpp"
#include "live/game/exit_with_game.hpp"
#include "live/game/game_desktop.hpp"
#include "shell/shell.hpp"

namespace live {

// Told by the watch, on its loop's thread, what the game did; each loop has
// its own follower.
class GameFollower {
 public:
  virtual ~GameFollower() = default;
  // The game's window is on a monitor not recorded before; `settings` is a
  // snapshot taken once lastGameMonitor is stored.
  virtual void game_monitor_changed(const Json& settings) = 0;
  // After every focus tick; `focus_changed` when GAME_FOCUSED was just set anew.
  virtual void focus_ticked(bool focus_changed) = 0;
};

// Process, monitor, "jogo-estado" and the exit with the game.
class GameMonitorWatch {
 public:
  GameMonitorWatch(shell::Shell& shell, AppState& state, GameDesktop& desktop, GameFollower& follower)
      : shell_(shell), state_(state), desktop_(desktop), follower_(follower) {}
  void tick();

 private:
  void follow_monitor(std::int64_t pid);
  shell::Shell& shell_;
  AppState& state_;
  GameDesktop& desktop_;
  GameFollower& follower_;
  Json previous_state_ = nullptr;
  ExitWithGame exit_;
};

// GAME_FOCUSED and "game-focus".
class GameFocusWatch {
 public:
  GameFocusWatch(shell::Shell& shell, AppState& state, GameDesktop& desktop, GameFollower& follower)
      : shell_(shell), state_(state), desktop_(desktop), follower_(follower) {}
  void tick();
  // Whether the focus can only turn once the game runs: the last tick found
  // it away and no map panel of ours is open. With no game the loop then
  // waits for it instead of ticking.
  bool at_rest() const;

 private:
  shell::Shell& shell_;
  AppState& state_;
  GameDesktop& desktop_;
  GameFollower& follower_;
  std::optional<bool> last_;  // none until the first tick: it always counts as a change
  std::uint64_t ticks_ = 0;
};

// MAIN_VISIBLE and MAIN_COVERED from window MAIN_HWND.
void main_window_watch_tick(shell::Shell& shell, AppState& state, GameDesktop& desktop);

// The thread bodies; they never return.
[[noreturn]] void game_monitor_loop(shell::Shell& shell, AppState& state, GameDesktop& desktop,
                                    GameFollower& follower);
[[noreturn]] void game_focus_loop(shell::Shell& shell, AppState& state, GameDesktop& desktop, GameFollower& follower);
[[noreturn]] void main_window_watch_loop(shell::Shell& shell, AppState& state, GameDesktop& desktop);

}  // namespace live
