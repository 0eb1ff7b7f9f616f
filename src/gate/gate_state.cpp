/*
 * Renders a GateRecord and its inputs as the snapshot JSON, deriving the tested flag and the
 * countdown, and numbers the snapshots with SnapshotSequence.
 */
#include "gate/gate_state.hpp"

#include <algorithm>

namespace {

constexpr const char* default_game_target = "0.21.784";

// Null without a policy. With a known game version, it says whether the policy lists that version.
// With no version known, it is false when game.updated is set and null otherwise.
Json tested(const GateRecord& r, const GameVersionInfo& game) {
  if (!r.policy) return nullptr;
  if (game.version) {
    const auto& list = r.policy->jogo_testadas;
    return std::find(list.begin(), list.end(), *game.version) != list.end();
  }
  return game.updated ? Json(false) : Json(nullptr);
}

// Rounds up to whole seconds: 1500 ms left gives (1500 + 999) / 1000 = 2. A negative clock counts
// as 0, and a time already past gives 0.
Json seconds_until(const std::optional<std::uint64_t>& at, std::int64_t now_ms) {
  if (!at) return nullptr;
  const std::uint64_t now = now_ms < 0 ? 0 : static_cast<std::uint64_t>(now_ms);
  const std::uint64_t left = *at > now ? *at - now : 0;
  return (left + 999) / 1000;
}

}  // namespace

Json gate_snapshot_json(const GateRecord& r, const SnapshotInputs& in) {
  const Json optional_text = nullptr;
  return Json{
      {"seq", in.seq},
      {"fase", r.fase},
      {"app", in.app_version},
      {"jogoAlvo", r.policy ? r.policy->jogo_alvo : default_game_target},
      {"jogo", game_version_json(in.game)},
      {"testado", tested(r, in.game)},
      {"tentativa", r.attempt},
      {"proximaEm", seconds_until(r.next_attempt_ms, in.now_ms)},
      {"pausado", r.paused},
      {"nova", r.newer_version ? Json(*r.newer_version) : optional_text},
      {"critica", r.critical},
      {"atualizacao", r.update_detail},
      {"aviso", r.policy && r.policy->aviso ? *r.policy->aviso : Json(nullptr)},
      {"msAbertura", r.opening_ms ? Json(*r.opening_ms) : Json(nullptr)},
      {"pedidos", Json{{"politica", in.policy_requests}, {"arquivo", in.file_requests}}},
      {"conexao", Json{{"arquivo", r.file_ok}, {"reserva", r.reserve}}},
      {"rev", r.policy ? Json(r.policy->rev) : Json(nullptr)},
      {"validoAte", r.policy && r.policy->valido_ate ? Json(*r.policy->valido_ate) : Json(nullptr)},
      {"deltaMs", in.server_clock_delta},
  };
}

std::uint64_t SnapshotSequence::next(std::int64_t now_ms) {
  std::lock_guard guard(lock_);
  // The base is fixed by the first call: a first call at 5000 returns 5000, and the next returns
  // 5001 whatever the clock then says.
  if (!base_) base_ = now_ms < 0 ? 0 : static_cast<std::uint64_t>(now_ms);
  return *base_ + count_++;
}
