#pragma once
// The signed version policy's payload: the oldest acceptable and the newest
// published build of this program, the game versions that were tested and
// the known game builds.

#include "common/json.hpp"
#include "gate/gate_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct PolicyPayload {
  std::optional<Json> aviso;                // notices by language, copied as received
  std::optional<std::uint64_t> valido_ate;  // Unix ms; set only for the fallback file
  std::string app_min;
  std::string app_ultima;
  std::string jogo_alvo;
  std::vector<std::string> jogo_testadas;                           // in the order received
  std::vector<std::pair<std::uint64_t, std::string>> jogo_builds;  // in the key order
  std::uint64_t intervalo_assinado_s = 3600;
  std::uint64_t rev = 0;
  std::uint64_t ts = 0;                     // server time of the payload, Unix ms
  std::uint64_t intervalo_arquivo_s = 60;   // period of the fallback-file checks
};

// A policy request ends in a validated payload or in the gate's error.
using PolicyResult = std::variant<PolicyPayload, GateError>;

// Validates the payload, key by key in a fixed order; the first failure is
// a Malformed error naming that key. `ts` has been verified by the caller;
// "v", "nonce", "tipo" and "valido_ate" are the callers' to check.
PolicyResult parse_policy_payload(const Json& payload, std::uint64_t ts);
