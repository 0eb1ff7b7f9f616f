/*
 * Checks the command bodies behind the pages' settings calls, with a fresh CommandsFixture for
 * each case. It covers set_setting's five keys and their value checks, and its refusal with a
 * logged, shortened key. It also covers get_lang's fallback, the readers of shared state, and the
 * per-display theme and opacity commands. Each case reads back what the fixture stored, logged,
 * emitted or sent through its live fakes. So a body that stores without telling the pages, or
 * tells without storing, fails here.
 */
#include <gtest/gtest.h>

#include "app/commands/bodies.hpp"
#include "core/themes.hpp"
#include "commands_fakes.hpp"

namespace {

using commands::set_setting;

// Each accepted pair must return ok with a null value and log nothing. Where stored is set, the
// key's stored JSON text must match it exactly. The vivo rows show a partial object filled out
// with true for each missing switch and written with keys in sorted order: only ativo false
// becomes ativo, hunger, stamina, thirst.
TEST(SetSetting, AcceptsTheFiveKeysWithTheirValueChecks) {
  struct Case {
    const char* key;
    const char* value;
    const char* stored;  // null: nothing stored under the key by this body
  };
  const Case accepted[] = {
      {"lang", R"("en")", R"("en")"},
      {"lang", R"("zh-Hans")", R"("zh-Hans")"},
      {"vivo", R"({"ativo":false})", R"({"ativo":false,"hunger":true,"stamina":true,"thirst":true})"},
      {"vivo", R"({"ativo":true,"stamina":false,"hunger":false,"thirst":false})",
       R"({"ativo":true,"hunger":false,"stamina":false,"thirst":false})"},
      {"welcomeSeen", "true", "true"},
      {"clickSounds", "false", "false"},
      {"autoGame", "true", nullptr},
  };
  for (const auto& tc : accepted) {
    // A new fixture per case, so no earlier write can make a later check pass.
    CommandsFixture f;
    const auto result = set_setting(f.c(), tc.key, Json::parse(tc.value));
    ASSERT_TRUE(result.ok) << tc.key << " " << tc.value;
    EXPECT_EQ(result.value, nullptr);
    // autoGame stores nothing through this body; it goes through the start-with-game switch,
    // checked further down.
    if (tc.stored) {
      EXPECT_EQ(json_text(f.stored({tc.key})), tc.stored) << tc.key;
    }
    EXPECT_TRUE(f.log.empty());
  }
}

// The refusals include lang codes and keys in the wrong case, null and wrong types, an empty vivo
// object or one with an extra key, a string where a boolean is due, and keys outside the five.
TEST(SetSetting, RefusesOtherKeysAndBadValuesWithTheKeyCut) {
  struct Case {
    std::string key;
    const char* value;
  };
  const Case refused[] = {
      {"lang", R"("EN")"}, {"lang", R"("zh-hans")"}, {"lang", "null"}, {"lang", "1"},
      {"vivo", "{}"}, {"vivo", R"({"ativo":1})"}, {"vivo", R"({"ativo":true,"sono":false})"},
      {"vivo", R"([true])"}, {"autoGame", R"("true")"}, {"welcomeSeen", "null"},
      {"monitor", "1"}, {"displays", "{}"}, {"Lang", R"("en")"},
  };
  for (const auto& tc : refused) {
    CommandsFixture f;
    // Taken before the call, so the comparison at the end proves a refusal leaves every setting
    // untouched.
    const Json before = settings_snapshot(f.settings());
    const auto result = set_setting(f.c(), tc.key, Json::parse(tc.value));
    EXPECT_FALSE(result.ok) << tc.key << " " << tc.value;
    // Both the error and the single ui-tagged log line carry the key, and nothing may be emitted
    // to the pages.
    EXPECT_EQ(result.error, "recusado: " + tc.key);
    ASSERT_EQ(f.log.size(), 1u);
    EXPECT_EQ(f.log[0].tag, "ui");
    EXPECT_EQ(f.log[0].message, "set_setting recusado: " + tc.key);
    EXPECT_EQ(settings_snapshot(f.settings()), before);
    EXPECT_TRUE(f.shell.emitted.empty());
  }
}

TEST(SetSetting, ARefusedKeyIsCutToFortyCharactersAndCannotForgeLogLines) {
  CommandsFixture f;
  // Fifty characters but more than fifty bytes, since ç and ã take two bytes each in UTF-8. The
  // cut counts characters and keeps the first 40, that is ção plus 37 k, without splitting a
  // multibyte character.
  const std::string long_key = "ção" + std::string(47, 'k');  // 50 characters, more bytes
  auto result = set_setting(f.c(), long_key, true);
  const std::string cut = "ção" + std::string(37, 'k');
  EXPECT_EQ(result.error, "recusado: " + cut);
  EXPECT_EQ(f.log.back().message, "set_setting recusado: " + cut);

  // Line breaks stay as they are in the returned error but become spaces in the log line, so a key
  // cannot open a new, genuine-looking log entry.
  result = set_setting(f.c(), "x\nd20800 00:00:00Z [app] forjado\r", true);
  EXPECT_EQ(result.error, "recusado: x\nd20800 00:00:00Z [app] forjado\r");
  EXPECT_EQ(f.log.back().message, "set_setting recusado: x d20800 00:00:00Z [app] forjado ");
}

TEST(SetSetting, LanguageChangeTellsThePagesAndTheTray) {
  CommandsFixture f;
  ASSERT_TRUE(set_setting(f.c(), "lang", "en").ok);
  // One lang-update event with the new code as payload, one tray refresh so the menu relabels, and
  // the file on disk already holds the code.
  const auto sent = f.events_named("lang-update");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, "en");
  EXPECT_EQ(f.tray_refreshes, 1);
  EXPECT_EQ(json_parse(slurp(f.dir / "settings.json"))->at("lang"), "en");
}

TEST(SetSetting, AutoGameGoesThroughTheStartWithTheGameSwitch) {
  CommandsFixture f;
  ASSERT_TRUE(set_setting(f.c(), "autoGame", true).ok);
  EXPECT_EQ(f.auto_game, std::vector<bool>{true});
}

TEST(GetLang, ServesAValidStoredCodeElseTheSystemsWithoutStoringIt) {
  // A stored code is served only when it is a known code in its exact case. Null, numbers, unknown
  // and miscased codes all serve the system language, which this fixture gives as de. The stored
  // value must stay as it was, so the fallback is never written back.
  const std::pair<Json, const char*> cases[] = {
      {"pt-BR", "pt-BR"}, {"ko", "ko"}, {nullptr, "de"}, {"xx", "de"}, {"PT-BR", "de"}, {7, "de"}};
  for (const auto& [stored, served] : cases) {
    CommandsFixture f;
    settings_set_key(f.settings(), "lang", stored);
    EXPECT_EQ(commands::get_lang(f.c()), served) << stored;
    EXPECT_EQ(f.stored({"lang"}), stored);
  }
}

TEST(StateCommands, DinoAndTurboComeFromTheSharedState) {
  CommandsFixture f;
  // get_dino gives null until the shared state holds a value, then that value. turbo_get hands
  // back whatever the live services hold.
  EXPECT_EQ(commands::get_dino(f.c()), nullptr);
  f.state.last_dino.store(Json{{"noDino", true}, {"motivo", "jogo fechado"}});
  EXPECT_EQ(commands::get_dino(f.c())["motivo"], "jogo fechado");
  f.live.turbo = Json{{"ligado", true}};
  EXPECT_EQ(commands::turbo_get(f.c()), f.live.turbo);
}

TEST(ThemeCommands, ThemeOfADisplayIsStoredSentToItAndServedBack) {
  CommandsFixture f;
  EXPECT_EQ(commands::get_theme_vars(f.c(), "minimap")["--accent"], "#6fe9df");
  EXPECT_TRUE(commands::set_display_theme(f.c(), "stats", "ossos"));
  EXPECT_EQ(f.stored({"displayThemes", "stats"}), "ossos");
  ASSERT_EQ(f.live.themes_sent.size(), 1u);
  EXPECT_EQ(f.live.themes_sent[0].first, "stats");
  EXPECT_EQ(f.live.themes_sent[0].second["--estilo"], "ossos");
  EXPECT_EQ(commands::get_theme_vars(f.c(), "stats")["--estilo"], "ossos");

  // Refusals store and send nothing.
  EXPECT_FALSE(commands::set_display_theme(f.c(), "main", "ossos"));
  EXPECT_FALSE(commands::set_display_theme(f.c(), "coords", "Jungle"));
  EXPECT_FALSE(commands::set_display_theme(f.c(), "coords", ""));
  EXPECT_EQ(f.live.themes_sent.size(), 1u);
  EXPECT_EQ(f.stored({"displayThemes", "coords"}), "jungle");

  // Anything stored that is not a theme id reads as jungle; any id may be asked.
  set_settings_entry(f.settings(), "displayThemes", "coords", "lava");
  EXPECT_EQ(commands::get_theme_vars(f.c(), "coords"), theme_vars("jungle"));
  set_settings_entry(f.settings(), "displayThemes", "coords", 3);
  EXPECT_EQ(commands::get_theme_vars(f.c(), "coords"), theme_vars("jungle"));
  EXPECT_EQ(commands::get_theme_vars(f.c(), "qualquer"), theme_vars("jungle"));
  // The theme list has ten entries, so a change to that list must change this count.
  EXPECT_EQ(commands::get_themes().size(), 10u);
}

TEST(ThemeCommands, OpacityIsClampedOnTheWayInAndOut) {
  // Reading clamps a stored number to 0.15..1.0 and turns any non-number, a numeric string
  // included, into 1.0. For example, 0.05 and -2 read 0.15, and 3 reads 1.0. Writing clamps the
  // same way before it stores and sends, so infinity ends at 1.0.
  const std::pair<Json, double> stored_cases[] = {
      {0.05, 0.15}, {3, 1.0}, {"0.5", 1.0}, {nullptr, 1.0}, {0.4, 0.4}, {-2, 0.15}};
  for (const auto& [stored, served] : stored_cases) {
    CommandsFixture f;
    set_settings_entry(f.settings(), "displayOpacity", "minimap", stored);
    EXPECT_DOUBLE_EQ(commands::get_display_opacity(f.c(), "minimap"), served) << stored;
  }
  const std::pair<double, const char*> set_cases[] = {
      {0, "0.15"}, {2, "1.0"}, {1, "1.0"}, {0.5, "0.5"}, {std::numeric_limits<double>::infinity(), "1.0"}};
  for (const auto& [v, stored] : set_cases) {
    CommandsFixture f;
    EXPECT_TRUE(commands::set_display_opacity(f.c(), "coords", v));
    EXPECT_EQ(json_text(f.stored({"displayOpacity", "coords"})), stored) << v;
    ASSERT_EQ(f.live.opacities_sent.size(), 1u);
    EXPECT_EQ(json_text(f.live.opacities_sent[0].second), stored);
  }
  CommandsFixture f;
  // tabbtn takes no opacity: the call fails and sends nothing.
  EXPECT_FALSE(commands::set_display_opacity(f.c(), "tabbtn", 0.5));
  EXPECT_TRUE(f.live.opacities_sent.empty());
}

}  // namespace
