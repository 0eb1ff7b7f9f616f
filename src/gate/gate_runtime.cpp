/*
 * Process-wide gate objects, each made on first use and never destroyed, so threads still running
 * at exit can keep using them. gate_snapshot fills the snapshot inputs and renders the record
 * inside one store edit, emit_gate_state sends that result, and built_in_policy_source builds its
 * dependencies once.
 */
#include "gate/gate_runtime.hpp"

#include "common/clock.hpp"
#include "config/version.hpp"
#include "core/log.hpp"
#include "gate/game_version.hpp"
#include "gate/known_builds.hpp"

GateStateStore& gate_state_store() {
  static auto* store = new GateStateStore;  // used by threads that are never joined
  return *store;
}

GateWake& gate_wake() {
  static auto* wake = new GateWake;
  return *wake;
}

Json gate_snapshot() {
  static auto& sequence = *new SnapshotSequence;
  SnapshotInputs in;
  in.app_version = config::version;
  in.game = current_game_version();
  return gate_state_store().edit([&](GateRecord& r) {
    // The time and the sequence number are taken inside the store lock, so snapshot numbers rise
    // in the order the record was read.
    in.now_ms = unix_time_ms();
    in.seq = sequence.next(in.now_ms);
    const GateCounters& c = gate_counters();
    in.policy_requests = c.policy_requests;
    in.file_requests = c.file_requests;
    in.server_clock_delta = c.server_clock_delta;
    return gate_snapshot_json(r, in);
  });
}

void emit_gate_state(Emitter& emitter) { emitter.emit("portao", gate_snapshot()); }

PolicySource& built_in_policy_source() {
  // The lambda runs once, on the first call; the game version is handed over as a function, so
  // each use reads it afresh.
  static auto& source = *new PolicySource([] {
    PolicySource::Deps deps;
    deps.endpoints = built_in_endpoints();
    deps.counters = &gate_counters();
    deps.app_version = config::version;
    deps.game_version = current_game_version;
    deps.merge_known_builds = [](const BuildPairs& pairs) { known_builds().merge(pairs); };
    deps.log = [](std::string_view tag, std::string_view message) { app_log(tag, message); };
    deps.now_ms = unix_time_ms;
    return deps;
  }());
  return source;
}
