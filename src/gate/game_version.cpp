#include "gate/game_version.hpp"

#include "gate/game_version_state.hpp"

GameVersionInfo current_game_version() { return game_version_state().published(); }

GameVersionState& game_version_state() {
  static auto* state = new GameVersionState;  // used by threads that are never joined
  return *state;
}
