#pragma once
// The three loops that follow the game: its process, monitor and settings
// file once a second (and the exit with the game), who has the user's
// attention every 400 ms, and whether the main window is on screen and not
// behind the game every 250 ms. Each loop is one tick repeated after its
// sleep; the ticks are what tests drive.

#include <cstdint>
#include <optional>

#include "common/json.hpp"
#include "core/app_state.hpp"
#include "live/exit_with_game.hpp"
#include "live/game_desktop.hpp"
#include "shell/shell.hpp"

namespace live {

// Process, monitor, "jogo-estado" and the exit with the game.
class GameMonitorWatch {
 public:
  GameMonitorWatch(shell::Shell& shell, AppState& state, GameDesktop& desktop)
      : shell_(shell), state_(state), desktop_(desktop) {}
  void tick();

 private:
  void follow_monitor(std::int64_t pid);
  shell::Shell& shell_;
  AppState& state_;
  GameDesktop& desktop_;
  Json previous_state_ = nullptr;
  ExitWithGame exit_;
};

// GAME_FOCUSED, "game-focus" and the overlays' visibility.
class GameFocusWatch {
 public:
  GameFocusWatch(shell::Shell& shell, AppState& state, GameDesktop& desktop)
      : shell_(shell), state_(state), desktop_(desktop) {}
  void tick();

 private:
  shell::Shell& shell_;
  AppState& state_;
  GameDesktop& desktop_;
  std::optional<bool> last_;  // none until the first tick: it always counts as a change
  std::uint64_t ticks_ = 0;
  bool last_over_game_ = false;
};

// MAIN_VISIBLE and MAIN_COVERED from window MAIN_HWND.
void main_window_watch_tick(shell::Shell& shell, AppState& state, GameDesktop& desktop);

// The thread bodies; they never return.
[[noreturn]] void game_monitor_loop(shell::Shell& shell, AppState& state, GameDesktop& desktop);
[[noreturn]] void game_focus_loop(shell::Shell& shell, AppState& state, GameDesktop& desktop);
[[noreturn]] void main_window_watch_loop(shell::Shell& shell, AppState& state, GameDesktop& desktop);

}  // namespace live
