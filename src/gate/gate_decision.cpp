/*
 * Maps a policy result to a gate decision by comparing this build's version with the policy's
 * minimum and newest versions.
 */
#include "gate/gate_decision.hpp"

#include "gate/version_text.hpp"

GateDecision decide_gate(std::string_view version, const PolicyResult& result, bool at_start) {
  if (const auto* error = std::get_if<GateError>(&result)) {
    if (error->kind == GateError::Kind::ServerTime) return GateClock{};
    return GateNoConnection{};
  }
  const auto& policy = std::get<PolicyPayload>(result);
  // Example: version 1.2.0 with app_min 1.3.0 gives a critical update to app_ultima, both at start
  // and later.
  if (compare_versions(version, policy.app_min) < 0) return GateUpdate{policy.app_ultima, true};
  if (compare_versions(version, policy.app_ultima) < 0) {
    if (at_start) return GateUpdate{policy.app_ultima, false};
    return GatePass{policy.app_ultima};
  }
  return GatePass{};
}
