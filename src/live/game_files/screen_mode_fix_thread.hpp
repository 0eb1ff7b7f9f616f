#pragma once
// The window-mode switch on a thread of its own, over the program's services.

#include "live/services.hpp"
#include "shell/shell.hpp"

namespace live {

// Starts run_screen_mode_fix on a detached thread; `live` and `shell` outlive
// it (they live as long as the program). When no thread can be started,
// SCREEN_FIX_BUSY is cleared at once.
void start_screen_mode_fix_thread(shell::Shell& shell, Services& live);

}  // namespace live
