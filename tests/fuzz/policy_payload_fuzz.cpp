// Any bytes as a policy payload: a record that keeps every rule, or a
// Malformed error; and the version order stays an order on any texts.
#include "fuzz_check.hpp"
#include "gate/gate_decision.hpp"
#include "gate/policy_payload.hpp"
#include "gate/version_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// Splits the input at its first line feed into two texts to compare; an input with no line feed
// checks nothing here.
void check_version_order(std::string_view text) {
  const std::size_t cut = text.find('\n');
  if (cut == std::string_view::npos) return;
  const std::string_view a = text.substr(0, cut), b = text.substr(cut + 1);
  FUZZ_CHECK(compare_versions(a, a) == 0);
  // The order is antisymmetric: if b is later than a, compare_versions(b, a) is greater than 0, so
  // 0 <=> it is less, and compare_versions(a, b) must be less too.
  FUZZ_CHECK(compare_versions(a, b) == (0 <=> compare_versions(b, a)));
  if (is_version_text(a)) FUZZ_CHECK(a.size() <= 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_version_order(text);

  // Bytes that are not JSON stop here, so only parsed values reach the payload parser; the 7
  // passed in must come back as the record's ts.
  const Json payload = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) return 0;
  const PolicyResult result = parse_policy_payload(payload, 7);
  if (const auto* policy = std::get_if<PolicyPayload>(&result)) {
    FUZZ_CHECK(is_version_text(policy->app_min) && is_version_text(policy->app_ultima));
    FUZZ_CHECK(is_version_text(policy->jogo_alvo));
    FUZZ_CHECK(compare_versions(policy->app_min, policy->app_ultima) <= 0);
    FUZZ_CHECK(!policy->jogo_testadas.empty() && policy->jogo_testadas.size() <= 50);
    FUZZ_CHECK(policy->jogo_builds.size() <= 50);
    FUZZ_CHECK(policy->intervalo_assinado_s >= 60 && policy->intervalo_assinado_s <= 21600);
    FUZZ_CHECK(policy->intervalo_arquivo_s >= 30 && policy->intervalo_arquivo_s <= 600);
    FUZZ_CHECK(policy->ts == 7 && !policy->valido_ate);
    // An accepted policy, checked against app version 2.7.0, may only ask for an update or let it
    // pass.
    const GateDecision later = decide_gate("2.7.0", result, false);
    FUZZ_CHECK(std::holds_alternative<GateUpdate>(later) || std::holds_alternative<GatePass>(later));
  } else {
    const auto& error = std::get<GateError>(result);
    FUZZ_CHECK(error.kind == GateError::Kind::Malformed);
    FUZZ_CHECK(gate_error_text(error).starts_with("resposta mal formada ("));
    // Any rejected payload, with the last argument true, must leave the gate without a connection.
    FUZZ_CHECK(std::holds_alternative<GateNoConnection>(decide_gate("2.7.0", result, true)));
  }
  return 0;
}
