#pragma once
// The status-bar reader's thread "vivo", its hand-overs to the temporary data
// file reader, and its figures for the command "vivo_consumo".

#include <optional>

#include "core/app_state.hpp"
#include "live/services.hpp"
#include "live/status_bar_link.hpp"
#include "shell/shell.hpp"

namespace live {

// The file reader's hand-overs, on the process-wide live-statistics state.
StatusBarLink& screen_status_bar_link();

// The reader's cost figures; nothing until its state exists.
std::optional<VivoFigures> screen_vivo_figures();

// The thread body: a tick every 200 ms (500 ms while the HUD is lost from its
// place or the readings stand still); never returns.
[[noreturn]] void vivo_read_loop(shell::Shell& shell, AppState& state);

}  // namespace live
