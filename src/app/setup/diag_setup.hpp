#pragma once
// The set-up's diagnostics steps over the program's real diagnostics: the
// folder and recorder, the flag from the user's consent, and the worker
// thread with the shell's primary monitor for its batches.

#include "app/setup/setup_hook.hpp"
#include "core/app_state.hpp"
#include "shell/shell.hpp"

void fill_diag_setup(shell::Shell& shell, AppState& state, SetupDeps& deps);
