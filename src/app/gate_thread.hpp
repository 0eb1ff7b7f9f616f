#pragma once
// The body of the thread "portao": the gate loop over the program's real
// environment (the maker's services, the shell's windows, the overlays).

#include "core/app_state.hpp"
#include "live/services.hpp"
#include "shell/shell.hpp"

// Never returns.
[[noreturn]] void portao_gate_loop(shell::Shell& shell, AppState& state, live::Services& live);

#include "gate/game_version_detect.hpp"

// How the program's version reader reaches the settings, the known builds
// and the log.
GameVersionDeps program_version_deps(AppState& state);

// The set-up's one detection pass: a new outcome is logged, not sent.
void detect_and_log_game_version(AppState& state);

// The body of the thread "versao-jogo". Never returns.
[[noreturn]] void game_version_thread(shell::Shell& shell, AppState& state);
