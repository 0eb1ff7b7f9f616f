/*
 * Drives gate::Services built over an AppState loaded from a temporary directory. Consent commands
 * move between states and persist to settings.json and the diag_envio setting. Snapshots reflect
 * edits made through edit_gate_state and advance seq.
 */
#include <gtest/gtest.h>

#include "gate/services.hpp"
#include "support/temp_dir.hpp"

namespace {

// Members initialise in declaration order, so dir exists before the settings load from it, and
// state exists before make_services takes it.
struct GateServices : ::testing::Test {
  TempDir dir;
  AppState state{settings_load(dir.path()), {}, {}};
  std::unique_ptr<gate::Services> gate = gate::make_services(state);
};

TEST_F(GateServices, ConsentMovesThroughItsStates) {
  EXPECT_EQ(json_text(gate->cmd_diag_estado()),
            R"({"aceito_em":null,"ligado":false,"precisa_aceitar":true,"versao_termos":1})");
  const Json accepted = gate->cmd_diag_aceitar();
  EXPECT_EQ(accepted["ligado"], true);
  EXPECT_EQ(accepted["precisa_aceitar"], false);
  const std::string at = accepted["aceito_em"].get<std::string>();
  EXPECT_EQ(at.size(), 20u);  // 2026-12-14T16:20:00Z
  EXPECT_EQ(at[10], 'T');
  EXPECT_EQ(at.back(), 'Z');
  EXPECT_EQ(gate->cmd_diag_ligar(false)["ligado"], false);
  EXPECT_EQ(settings_get_path(*state.settings, {"diag_envio"}), false);
  EXPECT_EQ(gate->cmd_diag_ligar(true)["ligado"], true);
  EXPECT_EQ(json_parse(slurp(dir / "settings.json"))->at("consent_diag")["versao_termos"], 1);
}

TEST_F(GateServices, SnapshotFollowsTheStateAndNumbersItself) {
  const Json first = gate->gate_snapshot();
  EXPECT_EQ(first["fase"], "verificando");
  EXPECT_EQ(first["app"], "2.7.0");
  EXPECT_EQ(first["jogoAlvo"], "0.21.784");
  EXPECT_EQ(first.size(), 19u);
  // The comma operator makes one statement of both assignments.
  gate->edit_gate_state([](gate::GateState& s) { s.tentativa = 4, s.pausado = true; });
  const Json second = gate->gate_snapshot();
  EXPECT_EQ(second["tentativa"], 4);
  EXPECT_EQ(second["pausado"], true);
  // One edit between two snapshots moves seq by exactly one.
  EXPECT_EQ(second["seq"].get<std::uint64_t>(), first["seq"].get<std::uint64_t>() + 1);
}

}  // namespace
