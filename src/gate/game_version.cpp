#include "gate/game_version.hpp"

#include "gate/game_version_state.hpp"

GameVersionInfo current_game_version() { return game_version_state().published(); }

GameVersionState& game_version_state() {
  static GameVersionState state;
  return state;
}
