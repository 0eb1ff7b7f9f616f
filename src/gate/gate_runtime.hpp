#pragma once
// The gate's process-wide pieces: its state record, its wake-up, the
// snapshot numbering and the policy sources, shared by the gate thread, the
// commands and the game-version thread.

#include "common/emitter.hpp"
#include "common/json.hpp"
#include "gate/gate_loop.hpp"
#include "gate/gate_state.hpp"
#include "gate/policy_source.hpp"

GateStateStore& gate_state_store();
GateWake& gate_wake();

// The snapshot now: the game version first (under its own lock), then the
// record under the gate's lock.
Json gate_snapshot();

// The snapshot sent as "portao" to every page; a failed emission is ignored.
void emit_gate_state(Emitter& emitter);

// The policy service and the fallback file as this build knows them.
PolicySource& built_in_policy_source();
