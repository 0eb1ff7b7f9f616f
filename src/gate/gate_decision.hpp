#pragma once
// What the gate does with a policy for this build.

#include "gate/policy_payload.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

// This build must be replaced now by `target`; `critical` when it is older
// than the policy's minimum.
struct GateUpdate {
  std::string target;
  bool critical = false;
  bool operator==(const GateUpdate&) const = default;
};

// The gate may open; `nova` names a newer published version that does not
// force an update.
struct GatePass {
  std::optional<std::string> nova;
  bool operator==(const GatePass&) const = default;
};

// No usable policy: for any reason but the server time (NoConnection), or
// because the reply's server time lay outside the window (Clock).
struct GateNoConnection {
  bool operator==(const GateNoConnection&) const = default;
};
struct GateClock {
  bool operator==(const GateClock&) const = default;
};

using GateDecision = std::variant<GateUpdate, GatePass, GateNoConnection, GateClock>;

// `version` is this build's full version, suffix included. At start a build
// older than the newest published one is updated before the gate passes;
// later only one older than the minimum is, and a newer one is reported.
GateDecision decide_gate(std::string_view version, const PolicyResult& result, bool at_start);
