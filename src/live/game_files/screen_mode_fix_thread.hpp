#pragma once
// The window-mode switch on a thread of its own, over the program's services.

#include <functional>

#include "live/services.hpp"
#include "shell/shell.hpp"

namespace live {

// Starts run_screen_mode_fix on a detached thread; `live` and `shell` outlive
// it (they live as long as the program). `close_game_window` asks the game to
// close its window (the game watch's). When no thread can be started,
// SCREEN_FIX_BUSY is cleared at once.
void start_screen_mode_fix_thread(shell::Shell& shell, Services& live, std::function<void()> close_game_window);

}  // namespace live
