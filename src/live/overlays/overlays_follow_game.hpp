#pragma once
// The overlays following the game watch: onto the game's monitor unless the
// user chose one, and on or off the screen as the game's attention comes and
// goes, and at the end of a preview or of the arranging, which no focus
// change announces.

#include "core/app_state.hpp"
#include "live/game/game_watch_loops.hpp"
#include "shell/shell.hpp"

namespace live {

// One per watching loop: it remembers what the last focus tick decided.
class OverlaysFollowGame final : public GameFollower {
 public:
  OverlaysFollowGame(shell::Shell& shell, AppState& state) : shell_(shell), state_(state) {}
  void game_monitor_changed(const Json& settings) override;
  void focus_ticked(bool focus_changed) override;

 private:
  shell::Shell& shell_;
  AppState& state_;
  bool last_over_game_ = false;
};

}  // namespace live
