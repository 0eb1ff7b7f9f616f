#pragma once
// The forced update over the program's real surroundings: the configured
// release manifest and key, the gate's state and its snapshot, and this
// installation (the running program's folder).

#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "gate/gate_state.hpp"
#include "gate/update_failure.hpp"

struct ProgramUpdateHooks {
  std::function<void()> emit_gate_state;
  // Ends the process with exit code 0 once the new build runs; does not return.
  std::function<void()> end_process;
  bool started_with_game = false;
  // The application's name on the session bus, let go of while a new build
  // starts (it could not start as the application otherwise) and taken
  // back when it failed.
  std::function<void()> release_bus_name;
  std::function<void()> reclaim_bus_name;
};

// The gate's update detail: fase "atualizando" and the given detail, then
// the snapshot goes out.
void set_update_phase(GateStateStore& store, const std::function<void()>& emit_gate_state, Json detail);

// As run_forced_update, for this build.
std::optional<UpdateFailure> run_program_update(const ProgramUpdateHooks& hooks);
