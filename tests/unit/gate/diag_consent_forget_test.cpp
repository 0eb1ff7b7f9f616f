// Consent and forget: the state the pages see, when recording may run, and
// that a forget leaves nothing behind here and reaches the service once.
#include <gtest/gtest.h>

#include <algorithm>

#include "diag_fakes.hpp"
#include "gate/diag/consent.hpp"
#include "gate/diag/forget.hpp"
#include "gate/diag/queue_file.hpp"
#include "support/temp_dir.hpp"

namespace {

const std::string id_a = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
const std::string id_b = "9b2d1c7e-1111-4222-8333-444455556666";

struct ConsentFixture : ::testing::Test {
  TempDir dir;
  std::shared_ptr<SettingsStore> settings = settings_load(dir.path());
  diag::Shared shared;
  ScriptedSender sender;
  int forget_threads = 0;
  fs::path diag_dir = dir / "diag";

  ConsentFixture() {
    fs::create_directories(diag_dir);
    shared.set_dir(diag_dir);
  }
  // diag_ligar(false)'s forget, its thread run at once.
  std::function<void()> forget() {
    return [this] {
      diag::diag_forget(shared, [this] {
        ++forget_threads;
        diag::diag_forget_pass(shared, sender);
      });
    };
  }
};

TEST_F(ConsentFixture, StatesThroughAcceptOffAndOn) {
  EXPECT_EQ(json_text(diag::cmd_diag_estado(*settings)),
            R"({"aceito_em":null,"ligado":false,"precisa_aceitar":true,"versao_termos":1})");
  EXPECT_FALSE(diag::diag_sending_allowed(*settings, shared));

  // Switching on before accepting stores the switch and changes nothing else.
  EXPECT_EQ(diag::cmd_diag_ligar(*settings, shared, true, forget())["ligado"], false);
  EXPECT_EQ(settings_get_path(*settings, {"diag_envio"}), true);
  EXPECT_FALSE(shared.enabled);

  const Json accepted = diag::cmd_diag_aceitar(*settings, shared, 1'765'000'000'999);
  EXPECT_EQ(json_text(accepted),
            R"({"aceito_em":"2025-12-06T05:46:40Z","ligado":true,"precisa_aceitar":false,"versao_termos":1})");
  EXPECT_TRUE(shared.enabled);
  EXPECT_EQ(json_parse(slurp(dir / "settings.json"))->at("consent_diag"),
            (Json{{"aceito_em", "2025-12-06T05:46:40Z"}, {"versao_termos", 1}}));

  EXPECT_EQ(diag::cmd_diag_ligar(*settings, shared, false, forget())["ligado"], false);
  EXPECT_FALSE(shared.enabled);
  EXPECT_EQ(forget_threads, 1);
  EXPECT_EQ(diag::cmd_diag_ligar(*settings, shared, true, forget())["ligado"], true);
  EXPECT_TRUE(shared.enabled);
  EXPECT_EQ(diag::accepted_at_text(-1), "1969-12-31T23:59:59Z");
}

TEST_F(ConsentFixture, WhatCountsAsAcceptedAndSwitchedOn) {
  const struct {
    Json consent;
    Json envio;
    bool precisa, ligado;
  } cases[] = {
      {{{"versao_termos", 2}}, nullptr, false, true},
      {{{"versao_termos", 0}}, nullptr, true, false},
      {{{"versao_termos", -1}}, true, true, false},
      {{{"versao_termos", 1.5}}, true, true, false},
      {{{"versao_termos", "1"}}, true, true, false},
      {Json::array({1}), true, true, false},
      {{{"versao_termos", 1}}, "nao", false, true},
      {{{"versao_termos", 1}}, false, false, false},
  };
  for (const auto& c : cases) {
    settings_set_key(*settings, "consent_diag", c.consent);
    settings_set_key(*settings, "diag_envio", c.envio);
    const Json state = diag::diag_state_json(*settings);
    EXPECT_EQ(state["precisa_aceitar"], c.precisa) << c.consent << c.envio;
    EXPECT_EQ(state["ligado"], c.ligado) << c.consent << c.envio;
    EXPECT_EQ(diag::diag_sending_allowed(*settings, shared), c.ligado);
  }
  diag::Shared no_folder;
  EXPECT_FALSE(diag::diag_sending_allowed(*settings, no_folder));
}

TEST_F(ConsentFixture, ForgetDeletesEverythingHereAndAsksTheServiceOnce) {
  shared.enabled = true;
  shared.queue.push("{}");
  spit(diag_dir / "fila.jsonl", "{}\n");
  spit(diag_dir / "id", id_a + "\n");
  forget()();
  EXPECT_FALSE(shared.enabled);
  EXPECT_EQ(shared.queue.size(), 0u);
  EXPECT_FALSE(fs::exists(diag_dir / "fila.jsonl"));
  EXPECT_FALSE(fs::exists(diag_dir / "id"));
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].path, "/v1/esquecer");
  EXPECT_EQ(sender.sent[0].body, (Json{{"install_id", id_a}}));
  EXPECT_FALSE(fs::exists(diag_dir / "esquecer"));
  EXPECT_TRUE(shared.wake.take());
}

TEST_F(ConsentFixture, ForgetWithoutAValidIdAsksNothing) {
  for (const std::string stored : {"", "junk", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"}) {
    if (!stored.empty()) spit(diag_dir / "id", stored);
    forget()();
    EXPECT_FALSE(fs::exists(diag_dir / "id"));
    EXPECT_FALSE(fs::exists(diag_dir / "esquecer"));
  }
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(ConsentFixture, OfflineForgetWaitsInTheFileUntilTaken) {
  spit(diag_dir / "id", id_a);
  sender.script = {retry_later()};
  forget()();
  EXPECT_EQ(slurp(diag_dir / "esquecer"), id_a + "\n");
  spit(diag_dir / "id", id_b);
  sender.script = {retry_after(5), retry_later()};  // the pass of the second forget
  forget()();
  EXPECT_EQ(slurp(diag_dir / "esquecer"), id_a + "\n" + id_b + "\n");

  sender.script = {{diag::SendOutcome::Kind::delivered, 0, 200}, retry_after(30)};
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(slurp(diag_dir / "esquecer"), id_b + "\n");
  sender.script = {refused(404)};
  diag::diag_forget_pass(shared, sender);
  EXPECT_FALSE(fs::exists(diag_dir / "esquecer"));
}

TEST_F(ConsentFixture, PassDropsLinesThatAreNotIdsAndSendsEachIdOnce) {
  spit(diag_dir / "esquecer", "\n   \nnot an id\n " + id_a + " \r\n" + id_a + "\n");
  diag::diag_forget_pass(shared, sender);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_FALSE(fs::exists(diag_dir / "esquecer"));

  spit(diag_dir / "esquecer", "\n \t\nxyz\n");
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_FALSE(fs::exists(diag_dir / "esquecer"));
}

TEST_F(ConsentFixture, ForgetDuringAPassIsNotLost) {
  spit(diag_dir / "esquecer", id_a + "\n");
  spit(diag_dir / "id", id_b);
  shared.enabled = true;  // id_b is in use until the player switches off
  sender.during = [this] {
    if (sender.sent.size() == 1) diag::diag_forget(shared, nullptr);  // the user switches off meanwhile
  };
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(slurp(diag_dir / "esquecer"), id_b + "\n");
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[1].body, (Json{{"install_id", id_b}}));
  EXPECT_FALSE(fs::exists(diag_dir / "esquecer"));
}

// A full or read-only folder takes no new "esquecer"; a folder in its place
// makes every write of it fail the same way here.
struct UnwritableForgetFixture : ConsentFixture {
  std::vector<std::string> logged;
  UnwritableForgetFixture() {
    shared.log = [this](std::string_view line) { logged.emplace_back(line); };
    fs::create_directories(diag_dir / "esquecer" / "in-the-way");
    spit(diag_dir / "id", id_a);
    spit(diag_dir / "fila.jsonl", "{}\n");
  }
  void free_space() { fs::remove_all(diag_dir / "esquecer"); }
  std::size_t forgets_of(const std::string& id) const {
    return static_cast<std::size_t>(std::count_if(sender.sent.begin(), sender.sent.end(), [&](const auto& s) {
      return s.path == "/v1/esquecer" && s.body == Json{{"install_id", id}};
    }));
  }
};

TEST_F(UnwritableForgetFixture, ForgetIsSentAndTheIdStaysUntilTheServiceHasIt) {
  sender.script = {retry_later()};  // offline when switched off
  forget()();
  EXPECT_FALSE(fs::exists(diag_dir / "fila.jsonl"));
  EXPECT_EQ(forgets_of(id_a), 1u);
  EXPECT_EQ(slurp(diag_dir / "id"), id_a);  // the one record of the owed forget
  EXPECT_EQ(logged, std::vector<std::string>{"esquecer nao pode ser gravado; o id fica ate o servico receber o pedido"});

  // Still full, back online: the next pass sends it from memory.
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(forgets_of(id_a), 2u);
  EXPECT_FALSE(fs::exists(diag_dir / "id"));
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(forgets_of(id_a), 2u);
}

TEST_F(UnwritableForgetFixture, OnceSpaceIsFreedTheForgetIsWrittenDownAndTheIdGoes) {
  sender.script = {retry_later(), retry_later()};
  forget()();
  free_space();
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(slurp(diag_dir / "esquecer"), id_a + "\n");
  EXPECT_FALSE(fs::exists(diag_dir / "id"));
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(forgets_of(id_a), 3u);
  EXPECT_FALSE(fs::exists(diag_dir / "esquecer"));
}

TEST_F(UnwritableForgetFixture, OwedForgetOutlivesARestartAndItsIdCarriesNoBatch) {
  sender.script = {retry_later(), retry_later()};
  forget()();
  // Switched on again before the service had it: no batch while the id file
  // is the owed forget's one record.
  shared.enabled = true;
  const auto zeros = [] { return std::array<std::uint8_t, 16>{}; };
  EXPECT_FALSE(diag::install_id_for_batch(shared, shared.forgets, zeros));
  EXPECT_EQ(slurp(diag_dir / "id"), id_a);

  // A restart with diagnostics off: the stored id's forget is still sent.
  diag::Shared restarted;
  restarted.set_dir(diag_dir);
  diag::diag_forget_pass(restarted, sender);
  EXPECT_EQ(forgets_of(id_a), 2u);

  // Space freed and switched on: the forget is written down before a new id
  // takes the old one's place.
  free_space();
  restarted.enabled = true;
  const auto next = diag::install_id_for_batch(restarted, restarted.forgets, zeros);
  ASSERT_TRUE(next);
  EXPECT_NE(*next, id_a);
  EXPECT_EQ(slurp(diag_dir / "esquecer"), id_a + "\n");
}

}  // namespace
