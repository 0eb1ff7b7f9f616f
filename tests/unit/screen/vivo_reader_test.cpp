// The status-bar reader's ticks over a drawn game frame: the search and its
// guard, the lost HUD, the settings switches, the emission rule with the
// stored payload's forms, and the pacing.

#include <gtest/gtest.h>

#include <vector>

#include "hud_picture.hpp"
#include "live/screen/live_readings.hpp"
#include "live/screen/vivo_reader.hpp"
#include "scene_capture.hpp"

namespace {

using std::chrono::milliseconds;

// Stats in the order growth, health, hunger, thirst; the tests read hunger at index 2 and thirst
// at index 3.
Json file_payload() {
  return Json{{"dead", false},
              {"species", "Omniraptor"},
              {"stats", Json::array({Json{{"key", "growth"}, {"color", "#6fe9df"}, {"value", 0.5}},
                                     Json{{"key", "health"}, {"color", "#ef4444"}, {"value", 1.0}},
                                     Json{{"key", "hunger"}, {"color", "#f59e0b"}, {"value", 0.9}},
                                     Json{{"key", "thirst"}, {"color", "#38bdf8"}, {"value", 0.9}}})}};
}

struct Rig {
  // The tests expect this frame to read as stamina 0.6, hunger 0.4 and thirst 0.8.
  screen_test::SceneScreen screen{game_scene::game_frame_with_hud(1920, 1080, 0.6f, 0.4f, 0.8f)};
  Json settings = Json::object();
  bool game = true, tab = false, hud_visible = false;
  std::optional<live::ScreenRect> rect = live::ScreenRect{0, 0, 1920, 1080};
  // Two clocks, monotonic in nanoseconds and wall in milliseconds, which tick always advances
  // together.
  std::uint64_t mono_ns = 1'000'000'000, wall = 1'700'000'000'000;
  std::optional<Json> slot = file_payload();
  std::vector<Json> sent;
  std::vector<std::string> lines;
  live::VivoStateSlot state;
  // The reader is given state, which is declared first and so is constructed first.
  live::VivoReader reader{state};

  // Ports capture this, so the Rig must not move while they are used.
  live::VivoPorts ports() {
    live::VivoPorts p;
    p.settings = [this] { return settings; };
    p.game_in_foreground = [this] { return game; };
    p.tab_visible = [this] { return tab; };
    p.set_hud_visible = [this](bool on) { hud_visible = on; };
    p.game_client_rect = [this] { return rect; };
    p.capture = [this](const live::ScreenBox& box) { return screen.capture(box); };
    p.monotonic_ns = [this] { return mono_ns; };
    p.unix_ms = [this] { return wall; };
    p.dino_slot = [this] { return slot; };
    p.route_dino_update = [this](const Json& j) { sent.push_back(j); };
    p.log = [this](const std::string& l) { lines.push_back(l); };
    return p;
  }
  // A tick `ms` after the previous one on both clocks.
  milliseconds tick(std::uint64_t ms = 200) {
    mono_ns += ms * 1'000'000;
    wall += ms;
    return reader.tick(ports());
  }
};

TEST(VivoReader, FindsTheHudAndSendsTheMergedPayload) {
  Rig r;
  EXPECT_EQ(r.tick(), milliseconds(200));
  EXPECT_TRUE(r.hud_visible);
  ASSERT_GE(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], "HUD achado: escala 1.000 ancora (1920,1080) nota 1.00 jogo [0, 0, 1920, 1080]");
  EXPECT_EQ(r.lines[1], "cor da UI (236, 236, 236)");
  ASSERT_EQ(r.sent.size(), 1u);
  const Json& p = r.sent[0];
  EXPECT_EQ(p["aoVivo"], (Json{{"hunger", "tela"}, {"stamina", "tela"}, {"thirst", "tela"}}));
  EXPECT_NEAR(p["stats"][2]["value"].get<double>(), 0.4, 0.03);
  EXPECT_NEAR(p["stats"][3]["value"].get<double>(), 0.8, 0.03);
  ASSERT_EQ(p["stats"].size(), 5u) << "stamina appended to the sent copy";
  EXPECT_EQ(p["stats"][4]["key"], "stamina");
  EXPECT_EQ(p["stats"][4]["color"], "#a3e635");
  EXPECT_NEAR(p["stats"][4]["value"].get<double>(), 0.6, 0.03);
  EXPECT_EQ((*r.slot)["stats"].size(), 4u) << "the slot itself is never written";

  // Same readings: sent again only every 2 s; the pace drops after 2 001 ms.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.tick(), milliseconds(200));
  EXPECT_EQ(r.sent.size(), 1u) << "1 800 ms after the first";
  EXPECT_EQ(r.tick(), milliseconds(200));
  EXPECT_EQ(r.sent.size(), 2u) << "2 000 ms after the first";
  EXPECT_EQ(r.tick(1), milliseconds(500)) << "unchanged for 2 001 ms";
  // Twelve ticks, each one reading.
  EXPECT_EQ(r.state.state->readings, 12u);
}

TEST(VivoReader, StoredPayloadDecidesWhatIsSent) {
  struct Case {
    const char* name;
    std::optional<Json> slot;
    bool sent;
  };
  // Only the "semDino" form leads to a payload, and it is a loading payload that still carries the
  // live readings.
  const std::vector<Case> cases = {
      {"empty slot", std::nullopt, false},
      {"dead dinosaur", Json{{"dead", true}, {"stats", Json::array()}}, false},
      {"game closed", Json{{"noDino", true}, {"motivo", "jogoFechado"}, {"stats", Json::array()}}, false},
      {"no file yet", Json{{"noDino", true}, {"motivo", "semDino"}, {"stats", Json::array()}}, true},
      {"no stats array", Json::array(), false},
  };
  for (const auto& c : cases) {
    Rig r;
    r.slot = c.slot;
    r.tick();
    ASSERT_EQ(r.sent.size(), c.sent ? 1u : 0u) << c.name;
    if (!c.sent) continue;
    const Json& p = r.sent[0];
    EXPECT_EQ(p["carregando"], true);
    EXPECT_EQ(p["species"], "");
    EXPECT_EQ(p["stats"][0]["carregando"], true);
    EXPECT_EQ(p["stats"][0]["value"], nullptr);
    EXPECT_NEAR(p["stats"][2]["value"].get<double>(), 0.4, 0.03) << "live hunger in the loading payload";
    EXPECT_TRUE(p.contains("aoVivo"));
  }
}

TEST(VivoReader, SwitchesAndTheMapScreen) {
  {
    Rig r;
    r.settings = Json{{"vivo", {{"ativo", false}}}};
    r.tick();
    EXPECT_FALSE(r.hud_visible);
    EXPECT_EQ(r.screen.captures, 0);
    EXPECT_FALSE(r.state.state) << "nothing measured";
  }
  {
    Rig r;
    // stamina is 0, not false, so it stays on; only hunger is switched off.
    r.settings = Json{{"vivo", {{"stamina", 0}, {"hunger", false}}}};
    r.tick();
    EXPECT_EQ(r.sent.at(0)["aoVivo"], (Json{{"stamina", "tela"}, {"thirst", "tela"}})) << "only false switches off";
  }
  {
    Rig r;
    r.tick();
    // With the map screen up the HUD is hidden, but the found place is kept.
    r.tab = true;
    r.tick();
    EXPECT_FALSE(r.hud_visible) << "the map screen is up";
    EXPECT_TRUE(r.state.state->found) << "the geometry stays";
  }
}

TEST(VivoReader, SearchesAtMostEveryThreeSeconds) {
  Rig r;
  // A 319-wide client is too narrow to search, yet the attempt still starts the 3 s guard.
  r.rect = live::ScreenRect{0, 0, 319, 1080};
  r.tick();
  EXPECT_FALSE(r.hud_visible);
  const int after_first = r.screen.captures;
  EXPECT_EQ(after_first, 0) << "too narrow: no search, no capture";
  r.rect = live::ScreenRect{0, 0, 1920, 1080};
  // 2900 ms after that attempt the guard still blocks; 200 ms more passes it.
  r.tick(2'900);
  EXPECT_EQ(r.screen.captures, 0) << "the last search is under 3 s old";
  r.tick(200);
  EXPECT_TRUE(r.hud_visible);

  // One pixel of movement forgets the place; the next search waits for the guard.
  r.rect = live::ScreenRect{1, 0, 1920, 1080};
  r.tick();
  EXPECT_FALSE(r.state.state->found);
  r.tick(3'001);
  EXPECT_TRUE(r.state.state->found);
}

TEST(VivoReader, LostHudKeepsItsPlaceForEightSeconds) {
  Rig r;
  r.tick();
  ASSERT_TRUE(r.hud_visible);
  // The next tick loses the HUD: it is hidden, and the pace becomes 500 ms.
  game_scene::draw_game_world(r.screen.frame());  // a menu over the HUD
  EXPECT_EQ(r.tick(), milliseconds(500));
  EXPECT_FALSE(r.hud_visible);
  EXPECT_EQ(r.tick(7'000), milliseconds(500));
  EXPECT_TRUE(r.state.state->found);
  // Lost for 7000 + 1001 ms, over 8 s, so the place is forgotten; a new search then waits 3 s for
  // the guard.
  r.tick(1'001);
  EXPECT_FALSE(r.state.state->found) << "more than 8 s lost: search again";
  r.screen.frame() = game_scene::game_frame_with_hud(1920, 1080, 0.5f, 0.5f, 0.5f);
  r.tick(3'001);
  EXPECT_TRUE(r.hud_visible);
}

TEST(VivoReader, CostFiguresAndMergeFreshness) {
  Rig r;
  r.tick();
  // Intervals of 300 ms and 5000 ms, the second capped at 2000, blended 0.9 old to 0.1 new.
  r.tick(300);
  r.tick(5'000);
  const auto& s = *r.state.state;
  EXPECT_EQ(s.readings, 3u);
  EXPECT_FLOAT_EQ(s.reading_interval_ms, 0.9f * 300 + 0.1f * 2'000) << "samples capped at 2 s";
  // A reading older than 2 s is not merged.
  Json payload = file_payload();
  // A merge at 2000 ms after the last reading still applies; at 2001 ms it is refused and the
  // payload is left untouched.
  EXPECT_TRUE(live::merge_live_readings(r.state, payload, r.wall + 2'000));
  Json stale = file_payload();
  EXPECT_FALSE(live::merge_live_readings(r.state, stale, r.wall + 2'001));
  EXPECT_FALSE(stale.contains("aoVivo"));
}

TEST(VivoReader, HashStep) {
  EXPECT_EQ(live::readings_hash_step(0, 0.5f), 100u);
  EXPECT_EQ(live::readings_hash_step(100, -1.0f), 3100u) << "negative values count as 0";
  // A huge value saturates at the maximum instead of wrapping.
  EXPECT_EQ(live::readings_hash_step(0, 1e30f), UINT64_MAX);
}

}  // namespace
