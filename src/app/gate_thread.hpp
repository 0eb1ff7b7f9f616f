#pragma once
// The body of the thread "portao": the gate loop over the program's real
// environment (the maker's services, the shell's windows, the overlays).

#include "core/app_state.hpp"
#include "live/services.hpp"
#include "shell/shell.hpp"

// Never returns.
[[noreturn]] void portao_gate_loop(shell::Shell& shell, AppState& state, live::Services& live);
