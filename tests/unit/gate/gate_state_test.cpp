// The gate snapshot built from a record: defaults, "testado", "proximaEm"
// rounding, the policy's keys, and the numbering.
#include "gate/gate_state.hpp"

#include <gtest/gtest.h>

namespace {

// Fixed version, now and seq 9 keep snapshots comparable with exact JSON. The game info defaults
// to empty.
SnapshotInputs inputs(GameVersionInfo game = {}) {
  SnapshotInputs in;
  in.app_version = "2.7.0-beta";
  in.game = std::move(game);
  in.now_ms = 1'765'700'000'000;
  in.seq = 9;
  return in;
}

TEST(GateSnapshot, DefaultsBeforeTheGateRan) {
  const Json s = gate_snapshot_json(GateRecord{}, inputs());
  // Even with no policy, jogoAlvo has a value ("0.21.784") and the phase is "verificando".
  EXPECT_EQ(s, Json::parse(R"({"seq": 9, "fase": "verificando", "app": "2.7.0-beta", "jogoAlvo": "0.21.784",
    "jogo": {"atualizado": false, "build": null, "fonte": "", "versao": null}, "testado": null,
    "tentativa": 0, "proximaEm": null, "pausado": false, "nova": null, "critica": false,
    "atualizacao": null, "aviso": null, "msAbertura": null, "pedidos": {"politica": 0, "arquivo": 0},
    "conexao": {"arquivo": false, "reserva": false}, "rev": null, "validoAte": null, "deltaMs": 0})"));
}

TEST(GateSnapshot, PolicyKeysTestedAndCountdown) {
  GateRecord r;
  r.policy.emplace();
  r.policy->jogo_alvo = "0.21.800";
  r.policy->jogo_testadas = {"0.21.784", "0.21.800"};
  r.policy->rev = 4;
  r.policy->aviso = Json{{"pt", "aviso"}};
  const auto with_game = [&](std::optional<std::string> version, bool updated) {
    // The build number 7 comes out as the string "7" in the snapshot.
    return gate_snapshot_json(r, inputs(GameVersionInfo{true, 7, std::move(version), "jogo", updated}));
  };
  // "testado" is true only for an exact entry in jogo_testadas. It is false when the version is
  // unknown but the flag passed as updated is true, and null when neither is known.
  EXPECT_EQ(with_game("0.21.800", false)["testado"], true);
  EXPECT_EQ(with_game("0.21.8", false)["testado"], false);  // no prefix matching
  EXPECT_EQ(with_game(std::nullopt, true)["testado"], false);
  EXPECT_EQ(with_game(std::nullopt, false)["testado"], nullptr);
  const Json s = with_game("0.21.784", false);
  EXPECT_EQ(s["jogoAlvo"], "0.21.800");
  EXPECT_EQ(s["rev"], 4);
  EXPECT_EQ(s["validoAte"], nullptr);
  EXPECT_EQ(s["aviso"], (Json{{"pt", "aviso"}}));
  EXPECT_EQ(s["jogo"]["build"], "7");

  const std::int64_t now = inputs().now_ms;
  // proximaEm rounds the remaining ms up to whole seconds: 1001 gives 2 and 1000 gives 1. Zero or
  // a time already past gives 0.
  for (const auto& [ahead, seconds] : std::vector<std::pair<std::int64_t, int>>{{1001, 2}, {1000, 1}, {0, 0}, {-5000, 0}}) {
    r.next_attempt_ms = static_cast<std::uint64_t>(now + ahead);
    EXPECT_EQ(gate_snapshot_json(r, inputs())["proximaEm"], seconds) << ahead;
  }
  SnapshotInputs negative = inputs();
  negative.server_clock_delta = -3000;
  EXPECT_EQ(gate_snapshot_json(r, negative)["deltaMs"], -3000);
}

TEST(GateSnapshot, NumbersStartAtTheFirstSnapshotsWallClock) {
  SnapshotSequence seq;
  // The first number is the wall-clock value given, and each later call adds one, whatever time it
  // is passed.
  EXPECT_EQ(seq.next(5000), 5000u);
  EXPECT_EQ(seq.next(9000), 5001u);
}

}  // namespace
