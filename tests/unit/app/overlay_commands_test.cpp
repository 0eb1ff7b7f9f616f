/*
 * Checks the overlay layout arithmetic and the command bodies that place, size, show and arrange
 * overlay windows and the tab button. Each test runs a command against a CommandsFixture whose
 * fake shell and fake live state record windows, events, logs and placements; some commands also
 * set global atomics that the tests read directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>

#include <atomic>

#include <thread>

#include <cmath>

#include "app/commands/bodies.hpp"
#include "app/commands/layout_math.hpp"
#include "core/flags.hpp"
#include "commands_fakes.hpp"

namespace {

using namespace commands;

// Infinite inputs show that non-finite widths, heights and margins are ignored.
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(LayoutMath, SavedCoordinatesAreLogicalRelativeAndRounded) {
  // A monitor at logical (1920, 0), scale 1.5, an overlay at physical (3000, 30), margins 4 and 0.
  EXPECT_EQ(json_text(layout_coordinate(3000, 1.5, 1920, 4)), "84.0");
  EXPECT_EQ(json_text(layout_coordinate(30, 1.5, 0, 0)), "20.0");
  EXPECT_EQ(json_text(layout_coordinate(5, 2, 0, 0)), "3.0");  // 2.5 away from zero
  EXPECT_EQ(json_text(layout_coordinate(-5, 2, 0, 0)), "-3.0");
  // A zero scale gives null instead of a division by zero.
  EXPECT_EQ(layout_coordinate(10, 0, 0, 0), nullptr);
}

TEST(LayoutMath, ButtonPlaceFollowsTheGameWindow) {
  // On 1920 x 1080 a width of 200 is kept and the button sits 91 pixels above the bottom; widths
  // are clamped to 40 through 900 there.
  auto place = tabbtn_place({0, 0, 1920, 1080}, 200);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->x, 302);
  EXPECT_EQ(place->y, 989);
  EXPECT_EQ(place->width, 200u);
  EXPECT_EQ(place->height, 66u);
  EXPECT_EQ(tabbtn_place({0, 0, 1920, 1080}, 10)->width, 40u);
  EXPECT_EQ(tabbtn_place({0, 0, 1920, 1080}, 5000)->width, 900u);
  place = tabbtn_place({100, 50, 1280, 720}, 200);
  // On 1280 x 720 the height and bottom gap shrink by two thirds, 66 to 44 and 91 to 61.
  EXPECT_EQ(place->x, 100 + 201);
  EXPECT_EQ(place->y, 50 + 720 - 61);
  EXPECT_EQ(place->width, 134u);
  EXPECT_EQ(place->height, 44u);
  // A window 319 wide or 199 high gives no place at all.
  EXPECT_FALSE(tabbtn_place({0, 0, 319, 1080}, 200));
  EXPECT_FALSE(tabbtn_place({0, 0, 1920, 199}, 200));
}

TEST(LayoutCommands, SaveLayoutReplacesTheLayoutWithTheWindowsThatExist) {
  CommandsFixture f;
  settings_set_key(f.settings(), "layout", Json::parse(R"({"minimap":{"x":1,"y":2},"stats":{"x":3,"y":4}})"));
  f.live.monitor_rect = {1920, 0, 1280, 720, 1.5};
  f.live.margins["coords"] = {4, 0, 4, 0};
  f.shell.add_window("coords").outer = {3000, 30, 402, 177};
  // The stored minimap and stats entries vanish because no such windows exist; coords gets the
  // numbers traced in the first LayoutMath test.
  save_layout(f.c());
  EXPECT_EQ(json_text(f.stored({"layout"})), R"({"coords":{"x":84.0,"y":20.0}})");
}

TEST(LayoutCommands, MonitorsAreListedWithTheChosenMode) {
  CommandsFixture f;
  f.shell.monitor_list = {{"DP-1", {0, 0, 2560, 1440}, 1, false}, {"HDMI-1", {-1920, 0, 1920, 1080}, 1, true}};
  f.live.monitor_known = true;
  Json reply = get_monitors(f.c());
  // Before any monitor index is set, agora is 1, the idx of the primary entry; once index 0 is set
  // it follows that.
  EXPECT_EQ(json_text(reply),
            R"({"agora":1,"jogoVisto":true,"lista":[)"
            R"({"bounds":{"height":1440,"width":2560,"x":0,"y":0},"idx":0,"primary":false},)"
            R"({"bounds":{"height":1080,"width":1920,"x":-1920,"y":0},"idx":1,"primary":true}],"modo":"auto"})");
  f.live.monitor_index = 0;
  EXPECT_EQ(get_monitors(f.c())["agora"], 0);

  // Whole integers are kept as the mode; 1.5, 2^63 and null all read as auto.
  const std::pair<Json, Json> modes[] = {{"auto", "auto"}, {1, 1}, {-1, -1}, {1.5, "auto"},
                                         {Json(std::uint64_t{9223372036854775808u}), "auto"}, {nullptr, "auto"}};
  for (const auto& [stored, mode] : modes) {
    settings_set_key(f.settings(), "monitor", stored);
    EXPECT_EQ(get_monitors(f.c())["modo"], mode) << stored;
  }
  f.shell.monitor_list.clear();
  f.live.monitor_index.reset();
  reply = get_monitors(f.c());
  // With no monitors the list is empty and agora falls back to 0.
  EXPECT_EQ(reply["lista"], Json::array());
  EXPECT_EQ(reply["agora"], 0);
}

TEST(LayoutCommands, PreviewShowsTheSwitchedOnOverlaysForABoundedTime) {
  CommandsFixture f;
  f.live.clock_ms = 5000;
  // With no duration the preview lasts 2600 ms, so it ends at 5000 + 2600 = 7600, and all three
  // overlays are shown.
  preview_displays(f.c(), std::nullopt);
  EXPECT_EQ(PREVIEW_UNTIL.load(), 7600u);
  EXPECT_EQ(f.events_named("preview").at(0).payload, 2600);
  EXPECT_EQ(f.live.visibility_applied.size(), 3u);

  set_settings_entry(f.settings(), "displays", "stats", false);
  set_settings_entry(f.settings(), "displays", "coords", 0);
  f.live.visibility_applied.clear();
  // 60000 is capped at 10000, ending at 15000; only the boolean false leaves an overlay out, so
  // stats is skipped while coords set to 0 is shown.
  preview_displays(f.c(), 60000);
  EXPECT_EQ(PREVIEW_UNTIL.load(), 15000u);
  EXPECT_EQ(f.events_named("preview").at(1).payload, 10000);
  const std::vector<std::pair<std::string, bool>> shown{{"minimap", true}, {"coords", true}};
  EXPECT_EQ(f.live.visibility_applied, shown);

  preview_displays(f.c(), 100);  // a shorter preview shortens the last one
  EXPECT_EQ(PREVIEW_UNTIL.load(), 5100u);
}

TEST(LayoutCommands, ButtonWidthIsStoredAndPlacedOnlyOverAUsableGameWindow) {
  CommandsFixture f;
  // Without a game area the width is stored but the button is not placed.
  tabbtn_largura(f.c(), 10);
  EXPECT_EQ(TABBTN_WIDTH.get(), 10);
  EXPECT_TRUE(f.live.tabbtn_places.empty());

  f.live.game_area = live::GameRect{0, 0, 1920, 1080};
  tabbtn_largura(f.c(), 200);
  ASSERT_EQ(f.live.tabbtn_places.size(), 1u);
  EXPECT_EQ(f.live.tabbtn_places[0].x, 302);
  EXPECT_EQ(f.live.tabbtn_places[0].y, 989);

  // An infinite width is ignored; a 300-wide game area, too narrow for a place, stores 150 but
  // adds no placement.
  tabbtn_largura(f.c(), inf);
  EXPECT_EQ(TABBTN_WIDTH.get(), 200);
  f.live.game_area = live::GameRect{0, 0, 300, 1080};
  tabbtn_largura(f.c(), 150);
  EXPECT_EQ(TABBTN_WIDTH.get(), 150);
  EXPECT_EQ(f.live.tabbtn_places.size(), 1u);
}

TEST(OverlayCommands, SetMonitorStoresWholeSignedIntegersElseAuto) {
  // Only whole signed integers that fit 64 bits are stored; 2.0, strings, null, booleans, 2^63 and
  // arrays become auto. Each call places the overlays once with the stored value.
  const std::pair<const char*, const char*> cases[] = {
      {"2", "2"},       {"-1", "-1"},   {"2.0", "\"auto\""}, {"\"2\"", "\"auto\""},
      {"null", "\"auto\""}, {"true", "\"auto\""}, {"9223372036854775808", "\"auto\""},
      {"9223372036854775807", "9223372036854775807"}, {"[1]", "\"auto\""}};
  for (const auto& [idx, stored] : cases) {
    CommandsFixture f;
    set_monitor(f.c(), Json::parse(idx));
    EXPECT_EQ(json_text(f.stored({"monitor"})), stored) << idx;
    ASSERT_EQ(f.live.placed_with.size(), 1u);
    EXPECT_EQ(f.live.placed_with[0]["monitor"], f.stored({"monitor"}));
  }
}

TEST(OverlayCommands, ResetLayoutLeavesAnEmptyObjectAndReplaces) {
  CommandsFixture f;
  settings_set_key(f.settings(), "layout", Json::parse(R"({"coords":{"x":1,"y":2}})"));
  // The layout saved on disk becomes an empty object and the overlays are placed again once.
  reset_layout(f.c());
  EXPECT_EQ(json_text(json_parse(slurp(f.dir / "settings.json"))->at("layout")), "{}");
  EXPECT_EQ(f.live.placed_with.size(), 1u);
}

TEST(OverlayCommands, ShowDisplayOnlyForOverlayIds) {
  CommandsFixture f;
  // Only overlay ids are accepted: tabbtn is refused and MINIMAP shows the match is
  // case-sensitive.
  show_display(f.c(), "coords", false);
  show_display(f.c(), "tabbtn", true);
  show_display(f.c(), "MINIMAP", true);
  const std::vector<std::pair<std::string, bool>> expected{{"coords", false}};
  EXPECT_EQ(f.live.visibility_set, expected);
}

TEST(OverlayCommands, ArrangeModeLetsTheOverlaysTakeThePointerAndTellsThePages) {
  CommandsFixture f;
  // With no overlay window only the broadcast, with an empty target, goes out.
  arrange_mode(f.c(), true);
  EXPECT_TRUE(ARRANGE_MODE.load());
  ASSERT_EQ(f.shell.emitted.size(), 1u) << "no overlay window: only the broadcast";
  EXPECT_EQ(f.shell.emitted[0].target, "");

  f.shell.emitted.clear();
  f.shell.add_window("minimap").ignore_cursor = true;
  f.shell.add_window("stats").ignore_cursor = true;
  // Each overlay window takes the pointer and gets its own event in order, then the broadcast
  // follows, all carrying true; turning the mode off makes them ignore the pointer again.
  arrange_mode(f.c(), true);
  EXPECT_FALSE(f.shell.windows["minimap"].ignore_cursor);
  ASSERT_EQ(f.shell.emitted.size(), 3u);
  EXPECT_EQ(f.shell.emitted[0].target, "minimap");
  EXPECT_EQ(f.shell.emitted[1].target, "stats");
  EXPECT_EQ(f.shell.emitted[2].target, "");
  for (const auto& e : f.shell.emitted) EXPECT_EQ(e.payload, true);

  arrange_mode(f.c(), false);
  EXPECT_FALSE(ARRANGE_MODE.load());
  EXPECT_TRUE(f.shell.windows["stats"].ignore_cursor);
}

TEST(OverlayCommands, AutoSizeUsesTheDefaultWidthAndClampedHeight) {
  CommandsFixture f;
  f.shell.add_window("coords");
  f.shell.add_window("main");
  f.live.margins["coords"] = {8, 5, 8, 5};
  // The width stays 284 whatever the height; heights are clamped to 40 through 600, and an
  // infinite one leaves the last height of 123.
  const std::pair<double, std::uint32_t> cases[] = {{10, 40}, {1000, 600}, {123, 123}};
  for (const auto& [h, height] : cases) {
    ov_auto_size(f.c(), "coords", h);
    EXPECT_EQ(f.shell.windows["coords"].outer.width, 284u);
    EXPECT_EQ(f.shell.windows["coords"].outer.height, height);
  }
  ov_auto_size(f.c(), "coords", inf);
  EXPECT_EQ(f.shell.windows["coords"].outer.height, 123u);
  // main is no overlay, so its size is left alone.
  ov_auto_size(f.c(), "main", 300);
  EXPECT_EQ(f.shell.windows["main"].outer.width, 0u);
}

TEST(OverlayCommands, PanelMarginIsClampedRoundedAndAppliedToAnOpenPanel) {
  CommandsFixture f;
  PANEL_MARGIN = 16;
  // Margins round to whole pixels and are clamped to 16 through 120: 70.5 gives 71, 15.4 gives 16,
  // 200 gives 120, and minus infinity is ignored.
  mapajogo_folga(f.c(), 70.5);
  EXPECT_EQ(PANEL_MARGIN.load(), 71u);
  mapajogo_folga(f.c(), 71.2);
  EXPECT_EQ(PANEL_MARGIN.load(), 71u);
  mapajogo_folga(f.c(), 15.4);
  EXPECT_EQ(PANEL_MARGIN.load(), 16u);
  mapajogo_folga(f.c(), 200);
  EXPECT_EQ(PANEL_MARGIN.load(), 120u);
  mapajogo_folga(f.c(), -inf);
  EXPECT_EQ(PANEL_MARGIN.load(), 120u);
  EXPECT_TRUE(f.live.panel_rect_asks.empty()) << "a closed panel is not moved";

  f.live.panel_is_open = true;
  f.shell.add_window("mapajogo").scale = 2;
  mapajogo_folga(f.c(), 30);
  EXPECT_TRUE(f.live.panel_rect_asks.empty()) << "no game rectangle yet";
  f.live.game_area = live::GameRect{0, 0, 1920, 1080};
  // With the panel open at scale 2 over a 1920-wide game area, margin 40 gives the panel x 40 and
  // width (1920 - 160) / 2 = 880.
  mapajogo_folga(f.c(), 40);
  ASSERT_EQ(f.live.panel_rect_asks.size(), 1u);
  EXPECT_EQ(f.live.panel_rect_asks[0], std::make_tuple(2.0, 40.0));
  EXPECT_EQ(f.shell.windows["mapajogo"].outer.width, (1920u - 160u) / 2u);
  EXPECT_EQ(f.shell.windows["mapajogo"].outer.x, 40);
}

TEST(OverlayCommands, PanelCloseAndButtonCommands) {
  CommandsFixture f;
  // Closing a panel that is not open does nothing and logs nothing.
  mapajogo_fechar(f.c());
  EXPECT_TRUE(f.live.closes.empty());
  EXPECT_TRUE(f.log.empty());
  f.live.panel_is_open = true;
  mapajogo_fechar(f.c());
  EXPECT_EQ(f.live.closes, std::vector<bool>{true});
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_EQ(f.log[0].tag, "tabbtn");
  EXPECT_EQ(f.log[0].message, "painel fechado pela pagina");

  std::optional<shell::CommandResult> answer;
  // A click toggles the panel once and answers with null.
  tabbtn_clique(f.c(), [&](shell::CommandResult r) { answer = std::move(r); });
  EXPECT_EQ(f.live.toggles, 1);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, nullptr);
  EXPECT_EQ(json_text(tabbtn_estado(f.c())), R"({"aberto":true,"cor":"#6fe9df"})");

  ov_folga(f.c(), "stats", 1, 2, 3, 4);
  EXPECT_EQ(f.live.margins_applied, std::vector<std::string>{"stats"});
}

TEST(OverlayCommands, QuickClicksOnTheMapButtonToggleOneAfterAnother) {
  CommandsFixture f;
  std::vector<std::thread> threads;
  // Each click runs on a thread of its own, so four quick clicks may overlap.
  f.c().hooks.run_async = [&](std::function<void()> work) { threads.emplace_back(std::move(work)); };
  std::atomic<int> inside = 0, most = 0;
  // Counts how many toggles run at once; a highest count of 1 shows the toggles run one after
  // another.
  f.live.while_toggling = [&] {
    most = std::max(most.load(), ++inside);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --inside;
  };
  std::atomic<int> answers = 0;
  for (int i = 0; i < 4; ++i) tabbtn_clique(f.c(), [&](shell::CommandResult) { ++answers; });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(f.live.toggles, 4);
  EXPECT_EQ(answers, 4);
  EXPECT_EQ(most, 1);
}

}  // namespace
