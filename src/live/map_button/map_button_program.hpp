#pragma once
// The map-screen button and the map panel on the program's desktop: the
// panel window over the shell, the services the commands use, the panel's
// window events and the button's thread.

#include <cstdint>
#include <functional>
#include <string>

#include "live/services.hpp"
#include "shell/shell.hpp"

namespace live {

// Makes the program's panel (built on first need, page `panel_url`) and
// returns the services the commands reach it through.
MapButtonServices program_map_button_services(shell::Shell& shell, std::string panel_url);

// The panel window's events ("mapajogo"), on the main thread.
void on_map_panel_window_event(shell::Shell& shell, shell::WindowEvent event);

// The button's thread: a turn every 40 ms. `last_coord_ms` is when the last
// "coord-update" went out, on tabbtn_clock_ms.
[[noreturn]] void tabbtn_place_loop(shell::Shell& shell, std::function<std::uint64_t()> last_coord_ms);

}  // namespace live
