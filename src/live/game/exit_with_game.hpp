#pragma once
// When the user chose to start and quit with the game, the program ends a
// few seconds after the game has gone, unless the user is looking at the
// main window.

namespace live {

enum class ExitStep {
  none,               // keep going
  check_main_window,  // the third miss: exit unless the main window is on screen
};

class ExitWithGame {
 public:
  // One tick of the game watch. Misses count only once the game has run,
  // while "autoGame" is on and no window-mode switch runs; otherwise they
  // keep their count. Seeing the game resets them.
  ExitStep tick(bool game_found, bool auto_game, bool screen_fix_busy);
  // The main window was shown and not minimised at the third miss: the
  // program stays until the game has run and gone again.
  void main_window_shown() { game_had_run_ = false; }

  unsigned misses() const { return misses_; }

 private:
  bool game_had_run_ = false;
  unsigned misses_ = 0;
};

// Whether the program should exit at a third miss, from window "main":
// missing, its visibility unreadable, hidden, or minimised.
bool exit_for_main_window(bool main_exists, bool visible, bool minimised);

}  // namespace live
