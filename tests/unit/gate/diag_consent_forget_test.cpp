// Consent and forget: the state the pages see, when recording may run, and
// that a forget leaves nothing behind here and reaches the service once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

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

// A full folder takes no new "esquecer"; a folder in its place makes every
// write of it fail the same way here, while renames still work.
struct UnwritableForgetFixture : ConsentFixture {
  std::vector<std::string> logged;
  fs::path record = diag_dir / "id.esquecer";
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
  static std::array<std::uint8_t, 16> zeros() { return {}; }
};

TEST_F(UnwritableForgetFixture, ForgetIsRenamedIntoARecordAndSentUntilTheServiceHasIt) {
  sender.script = {retry_later()};  // offline when switched off
  forget()();
  EXPECT_FALSE(fs::exists(diag_dir / "fila.jsonl"));
  EXPECT_EQ(forgets_of(id_a), 1u);
  EXPECT_FALSE(fs::exists(diag_dir / "id"));
  EXPECT_EQ(slurp(record), id_a);  // the one record of the owed forget
  EXPECT_EQ(logged, std::vector<std::string>{"esquecer nao pode ser gravado; o pedido fica em id.esquecer ate o servico o receber"});

  // Still full, back online: the next pass sends it from the record.
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(forgets_of(id_a), 2u);
  EXPECT_FALSE(fs::exists(record));
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(forgets_of(id_a), 2u);
}

// The process dies at any point after the rename (before the request, or
// with it unanswered) and comes back with the settings still reading on:
// the forget goes on, and the forgotten id never carries a batch.
TEST_F(UnwritableForgetFixture, OwedForgetOutlivesARestartAndItsIdCarriesNoBatch) {
  sender.script = {retry_later(), retry_later()};
  forget()();

  diag::Shared restarted;
  restarted.set_dir(diag_dir);
  restarted.enabled = true;
  EXPECT_TRUE(diag::switch_off_on_record(restarted));
  EXPECT_FALSE(diag::install_id_for_batch(restarted, restarted.forgets, zeros));  // still full
  diag::diag_forget_pass(restarted, sender);
  EXPECT_EQ(forgets_of(id_a), 2u);
  EXPECT_EQ(slurp(record), id_a);

  // Space back, still offline: the forget moves to "esquecer" before a fresh id is made.
  free_space();
  const auto next = diag::install_id_for_batch(restarted, restarted.forgets, zeros);
  ASSERT_TRUE(next);
  EXPECT_NE(*next, id_a);
  EXPECT_EQ(slurp(diag_dir / "esquecer"), id_a + "\n");
  EXPECT_FALSE(fs::exists(record));
  diag::diag_forget_pass(restarted, sender);
  EXPECT_EQ(forgets_of(id_a), 3u);
  EXPECT_FALSE(fs::exists(diag_dir / "esquecer"));
}

// Where the rename is refused too (a read-only folder; here an empty folder
// in the record's way), the id stays and its forget goes from memory.
TEST_F(UnwritableForgetFixture, WithoutARenameTheIdStaysAndTheForgetGoesFromMemory) {
  fs::create_directory(record);
  sender.script = {retry_later()};
  forget()();
  EXPECT_EQ(slurp(diag_dir / "id"), id_a);
  EXPECT_EQ(logged, std::vector<std::string>{"esquecer nao pode ser gravado; o id fica ate o servico receber o pedido"});
  shared.enabled = true;  // switched on again before the service had it
  EXPECT_FALSE(diag::install_id_for_batch(shared, shared.forgets, zeros));
  shared.enabled = false;
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(forgets_of(id_a), 2u);
  EXPECT_FALSE(fs::exists(diag_dir / "id"));
}

// The same with the settings unable to take the switch-off either: once the
// folder takes renames again, the id goes into the record, not away.
TEST_F(UnwritableForgetFixture, FolderTakingRenamesAgainKeepsTheUnsavedSwitchOff) {
  shared.switch_off_unsaved = [] { return true; };
  fs::create_directory(record);
  sender.script = {retry_later()};
  forget()();
  EXPECT_EQ(slurp(diag_dir / "id"), id_a);
  fs::remove(record);
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(forgets_of(id_a), 2u);
  EXPECT_FALSE(fs::exists(diag_dir / "id"));
  ASSERT_TRUE(fs::is_regular_file(record));
  EXPECT_EQ(fs::file_size(record), 0u);  // its forget done, it still says off
}

// Where the forget and the switch-off end up, by what the folder and the
// settings file could take.
TEST_F(ConsentFixture, ForgetKeepsWhatTheSettingsOrTheFolderCouldNotTake) {
  const struct {
    bool folder_full, settings_saved, id_stored;
    const char* esquecer;  // nullptr: no file
    const char* record;    // nullptr: no file
  } cases[] = {
      {false, true, true, "id", nullptr},
      {false, false, true, nullptr, "id"},
      {true, true, true, nullptr, "id"},
      {true, false, true, nullptr, "id"},
      {false, false, false, nullptr, ""},
      {false, true, false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    fs::remove_all(diag_dir);
    fs::create_directories(diag_dir);
    if (c.folder_full) fs::create_directories(diag_dir / "esquecer" / "in-the-way");
    if (c.id_stored) spit(diag_dir / "id", id_a);
    diag::Shared fresh;
    fresh.set_dir(diag_dir);
    fresh.switch_off_unsaved = [&] { return !c.settings_saved; };
    diag::diag_forget(fresh, nullptr);
    const auto text = [](const fs::path& p) -> std::optional<std::string> {
      if (!fs::is_regular_file(p)) return std::nullopt;
      return slurp(p);
    };
    const auto expected = [](const char* e) -> std::optional<std::string> {
      if (!e) return std::nullopt;
      return std::string(e) == "id" ? id_a : std::string(e);
    };
    const auto expected_esquecer = c.esquecer ? std::optional(id_a + "\n") : std::nullopt;
    SCOPED_TRACE(testing::Message() << c.folder_full << c.settings_saved << c.id_stored);
    EXPECT_EQ(text(diag_dir / "esquecer"), expected_esquecer);
    EXPECT_EQ(text(diag_dir / "id.esquecer"), expected(c.record));
    EXPECT_FALSE(fs::exists(diag_dir / "id"));
  }
}

// The switch-off the settings could not take: its forget done, the record
// keeps only the switch-off until the settings hold it.
TEST_F(ConsentFixture, RecordGoesOnlyOnceTheSettingsHoldTheSwitchOff) {
  bool unsaved = true;
  shared.switch_off_unsaved = [&] { return unsaved; };
  spit(diag_dir / "id", id_a);
  forget()();
  ASSERT_EQ(sender.sent.size(), 1u);
  ASSERT_TRUE(fs::is_regular_file(diag_dir / "id.esquecer"));
  EXPECT_EQ(fs::file_size(diag_dir / "id.esquecer"), 0u);
  diag::diag_forget_pass(shared, sender);
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_TRUE(fs::exists(diag_dir / "id.esquecer"));
  unsaved = false;
  diag::diag_forget_pass(shared, sender);
  EXPECT_FALSE(fs::exists(diag_dir / "id.esquecer"));
  EXPECT_EQ(sender.sent.size(), 1u);
}

// Settings whose switch-off only the diagnostics folder kept.
struct RecordedSwitchOffFixture : ConsentFixture {
  RecordedSwitchOffFixture() {
    spit(dir / "settings.json",
         R"({"consent_diag": {"versao_termos": 1, "aceito_em": "2025-01-01T00:00:00Z"}, "diag_envio": true})");
    settings = settings_load(dir.path());
    spit(diag_dir / "id.esquecer", id_a);
    shared.switch_off_unsaved = [this] { return diag::switch_off_unsaved(*settings); };
  }
  bool file_says_on() { return diag::file_chooses_sending(slurp(dir / "settings.json")); }
};

TEST_F(RecordedSwitchOffFixture, RestartStaysOffSendsTheForgetAndASwitchOnMakesAFreshId) {
  diag::keep_recorded_switch_off(*settings, shared);
  EXPECT_FALSE(diag::diag_sending_allowed(*settings, shared));
  EXPECT_EQ(diag::diag_state_json(*settings)["ligado"], false);
  EXPECT_FALSE(file_says_on());

  diag::diag_forget_pass(shared, sender);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].body, (Json{{"install_id", id_a}}));
  EXPECT_FALSE(fs::exists(diag_dir / "id.esquecer"));

  EXPECT_EQ(diag::cmd_diag_ligar(*settings, shared, true, forget())["ligado"], true);
  EXPECT_TRUE(shared.enabled);
  const auto next = diag::install_id_for_batch(shared, shared.forgets, [] { return std::array<std::uint8_t, 16>{}; });
  ASSERT_TRUE(next);
  EXPECT_NE(*next, id_a);
}

TEST_F(RecordedSwitchOffFixture, SwitchingOnBeforeTheServiceHasItKeepsTheForgetAndTheSwitchOn) {
  diag::keep_recorded_switch_off(*settings, shared);
  diag::cmd_diag_ligar(*settings, shared, true, forget());
  EXPECT_FALSE(diag::switch_off_on_record(shared));
  EXPECT_EQ(slurp(diag_dir / "esquecer"), id_a + "\n");
  EXPECT_TRUE(file_says_on());
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(RecordedSwitchOffFixture, UnsavedSwitchOffIsSavedAgainWhenAsked) {
  diag::keep_recorded_switch_off(*settings, shared);
  EXPECT_FALSE(diag::switch_off_unsaved(*settings));
  // The file reads on again behind the store's back, as after a failed save.
  spit(dir / "settings.json", R"({"consent_diag": {"versao_termos": 1}, "diag_envio": true})");
  EXPECT_FALSE(diag::switch_off_unsaved(*settings));
  EXPECT_FALSE(file_says_on());
  settings_set_key(*settings, "diag_envio", true);
  EXPECT_FALSE(diag::switch_off_unsaved(*settings));  // on: nothing to keep
}

TEST(DiagSettingsFile, WhatARestartWouldChoose) {
  const struct {
    std::optional<std::string> text;
    bool on;
  } cases[] = {
      {std::nullopt, false},
      {"", false},
      {"not json", false},
      {R"({"consent_diag": {"versao_termos": 1}})", true},
      {R"({"consent_diag": {"versao_termos": 1}, "diag_envio": null})", true},
      {R"({"consent_diag": {"versao_termos": 1}, "diag_envio": false})", false},
      {R"({"diag_envio": true})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(diag::file_chooses_sending(c.text), c.on) << c.text.value_or("(none)");
}

}  // namespace
