#pragma once
// The overlays following the game watch: onto the game's monitor unless the
// user chose one, and shown anew, as the user switched them and the gate
// allows, whenever the game's attention comes or goes.

#include "core/app_state.hpp"
#include "live/game/game_watch_loops.hpp"
#include "shell/shell.hpp"

namespace live {

// One per watching loop.
class OverlaysFollowGame final : public GameFollower {
 public:
  OverlaysFollowGame(shell::Shell& shell, AppState& state) : shell_(shell), state_(state) {}
  void game_monitor_changed(const Json& settings) override;
  void focus_ticked(bool focus_changed) override;

 private:
  shell::Shell& shell_;
  AppState& state_;
};

}  // namespace live
