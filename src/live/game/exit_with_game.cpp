/*
 * Counts missed ticks once the game has run; from the third miss on, the caller must check the
 * main window.
 */
#include "live/game/exit_with_game.hpp"

namespace live {

ExitStep ExitWithGame::tick(bool game_found, bool auto_game, bool screen_fix_busy) {
  if (game_found) {
    game_had_run_ = true;
    misses_ = 0;
    return ExitStep::none;
  }
  if (!game_had_run_ || !auto_game || screen_fix_busy) return ExitStep::none;
  ++misses_;
  // Misses keep counting past three, so each later miss asks again.
  return misses_ >= 3 ? ExitStep::check_main_window : ExitStep::none;
}

bool exit_for_main_window(bool main_exists, bool visible, bool minimised) {
  return !main_exists || !visible || minimised;
}

}  // namespace live
