#pragma once
// The map-screen detector's thread: a tick every 250 ms on its own X
// connection and capture cache; publishes TAB_VISIBLE and "tab-visible".

#include <functional>

#include "core/app_state.hpp"
#include "shell/shell.hpp"

namespace live {

// After TAB_VISIBLE changed: the overlays that start drawing now get the
// last coordinates again.
void resend_after_tab_change(shell::Shell& shell, AppState& state, bool previous);

// `own_ui_grace`: the user is busy with the program's own map panel.
[[noreturn]] void tab_screen_detect_loop(shell::Shell& shell, AppState& state, std::function<bool()> own_ui_grace);

}  // namespace live
