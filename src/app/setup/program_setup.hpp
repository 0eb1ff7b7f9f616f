#pragma once
// The program's set-up hook: the set-up steps wired to the modules that
// carry them; every step and every thread is filled.

#include <functional>

#include "core/app_state.hpp"
#include "gate/services.hpp"
#include "live/services.hpp"
#include "shell/shell.hpp"

// The live-reading and gate services the program's commands use too, so
// both see one gate state.
struct ProgramServices {
  live::Services& live;
  gate::Services& gate;
  // The body of the thread "portao"; tests of the set-up replace the real
  // gate, which talks to the maker's services.
  std::function<void(shell::Shell&, AppState&, live::Services&)> gate_loop = default_gate_loop;

  static void default_gate_loop(shell::Shell& shell, AppState& state, live::Services& live);
};

// Runs once on the main thread, before the loop dispatches anything.
void setup_program(shell::Shell& shell, AppState& state, bool started_with_game, ProgramServices services);
