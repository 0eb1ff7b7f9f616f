// The overlays: where they go, the margins their pages ask for, when they
// show, and what their pages are sent.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/flags.hpp"
#include "live/game/game_monitor.hpp"
#include "live/overlays/overlay_windows.hpp"
#include "live/overlays/overlays_follow_game.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace {

// Flattens the fake shell's emitted events into "target event" strings in order, so a whole
// sequence is checked in one comparison. An event sent with an empty target gives a leading space,
// as in " displays-update".
std::vector<std::string> names(const fakes::FakeShell& shell) {
  std::vector<std::string> out;
  for (const auto& e : shell.emitted) out.push_back(e.target + " " + e.event);
  return out;
}

// The monitor starts at (100, 50). The default stats corner is 100 + 10, 50 + 46; the minimap sits
// 316 in from the right edge, and coords a further 276 left of that. A saved place counts only
// when layout is an object with numeric x and y: 100 + 84 and 50 + 20 give (184, 70). Otherwise
// the corner is used. Margins {4, 6, …} move the corner by the first two sides: 110 − 4 and 96 −
// 6.
TEST(OverlayPosition, SavedPlaceElseTheDefaultCornerLessTheMargins) {
  const live::MonitorRect monitor{100, 50, 1920, 1080, 1};
  const struct {
    const char* label;
    Json settings;
    live::Margins margins;
    double x, y;
  } cases[] = {
      {"minimap", Json::object(), {}, 100 + 1920 - 316, 60},
      {"coords", Json::object(), {}, 100 + 1920 - 316 - 276, 60},
      {"stats", Json::object(), {}, 110, 96},
      {"other", Json::object(), {}, 120, 70},
      {"stats", Json{{"layout", {{"stats", {{"x", 84.0}, {"y", 20}}}}}}, {}, 184, 70},
      {"stats", Json{{"layout", {{"stats", {{"x", 84.0}}}}}}, {}, 110, 96},  // no y: default corner
      {"stats", Json{{"layout", {{"stats", {{"x", "84"}, {"y", 20}}}}}}, {}, 110, 96},
      {"stats", Json{{"layout", "broken"}}, {}, 110, 96},
      {"stats", Json::object(), {4, 6, 9, 9}, 106, 90},
  };
  for (const auto& c : cases) {
    const auto place = live::overlay_position(c.label, c.settings, monitor, c.margins);
    EXPECT_DOUBLE_EQ(place.x, c.x) << c.label << " " << c.settings.dump();
    EXPECT_DOUBLE_EQ(place.y, c.y) << c.label << " " << c.settings.dump();
  }
}

// Only integer JSON values count. The chosen 1 beats the game's 0, -3 comes back unchanged, "auto"
// yields to the game's 1, and 1.5 gives way to lastGameMonitor 1. A string, a float
// lastGameMonitor such as 1.0, 2^64 − 1, and non-object settings each give no index.
TEST(OverlayMonitor, ChosenElseGameElseLastElsePrimaryFirstOrFullHd) {
  const struct {
    Json settings;
    std::optional<std::size_t> game;
    std::optional<std::int64_t> index;
  } cases[] = {
      {Json{{"monitor", 1}, {"lastGameMonitor", 0}}, 0, 1},
      {Json{{"monitor", -3}}, std::nullopt, -3},
      {Json{{"monitor", "auto"}, {"lastGameMonitor", 0}}, 1, 1},
      {Json{{"monitor", 1.5}, {"lastGameMonitor", 1}}, std::nullopt, 1},
      {Json{{"monitor", "2"}, {"lastGameMonitor", 1.0}}, std::nullopt, std::nullopt},
      {Json{{"monitor", 18446744073709551615u}}, std::nullopt, std::nullopt},
      {Json("not an object"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(live::overlay_monitor_index(c.settings, c.game), c.index) << c.settings.dump();

  // Monitor b starts at physical x 1920 with scale 2, so its logical x is 960. Index 5, past the
  // end, lands on b as the primary, and so does -1. With no primary the first is used; with no
  // monitors, a 1920 by 1080 rect at the origin with scale 1.
  const std::vector<shell::Monitor> two{{"a", {0, 0, 1920, 1080}, 1, false}, {"b", {1920, 0, 3840, 2160}, 2, true}};
  EXPECT_EQ(live::monitor_logical_rect(two, 0).width, 1920);
  EXPECT_EQ(live::monitor_logical_rect(two, 5).x, 960) << "monitor 5 of two: the primary";
  EXPECT_EQ(live::monitor_logical_rect(two, -1).scale, 2);
  const std::vector<shell::Monitor> no_primary{{"a", {100, 0, 800, 600}, 1, false}};
  EXPECT_EQ(live::monitor_logical_rect(no_primary, std::nullopt).x, 100) << "else the first";
  const auto none = live::monitor_logical_rect({}, 0);
  EXPECT_EQ(std::tuple(none.x, none.y, none.width, none.height, none.scale), std::tuple(0.0, 0.0, 1920.0, 1080.0, 1.0));
}

// A non-string theme falls back to "jungle". Opacity 0.05 comes back as 0.15, while 2 and the
// string "0.5" both come back as 1.0.
TEST(OverlayLook, ThemeAndOpacityFallBack) {
  const Json s{{"displayThemes", {{"coords", "mata"}, {"stats", 3}}},
               {"displayOpacity", {{"coords", 0.05}, {"stats", 2}, {"minimap", "0.5"}}}};
  EXPECT_EQ(live::display_theme(s, "coords"), "mata");
  EXPECT_EQ(live::display_theme(s, "stats"), "jungle");
  EXPECT_EQ(live::display_opacity(s, "coords"), 0.15);
  EXPECT_EQ(live::display_opacity(s, "stats"), 1.0);
  EXPECT_EQ(live::display_opacity(s, "minimap"), 1.0);
}

// Each test gets its own settings directory and fake shell. The display gate, the recorded game
// monitor and the applied margins live outside the fixture, so SetUp resets them, and TearDown
// closes the gate again after tests that open it.
struct Overlays : ::testing::Test {
  TempDir dir;
  fakes::FakeShell shell;
  AppState state{settings_load(dir.path()), {}, {}};
  void SetUp() override {
    DISPLAYS_ALLOWED = false;
    live::detail::reset_game_monitor();
    live::detail::reset_overlay_margins();
  }
  void TearDown() override { DISPLAYS_ALLOWED = false; }
};

// The four sides are handled independently: 200 becomes 120, −5 and NaN become 0, and 2.5 becomes
// 3.
TEST_F(Overlays, MarginsAreNormalisedAndKeepTheContentInPlace) {
  EXPECT_EQ(live::normalise_margins(200, -5, NAN, 2.5).left, 120);
  EXPECT_EQ(live::normalise_margins(200, -5, NAN, 2.5).top, 0);
  EXPECT_EQ(live::normalise_margins(200, -5, NAN, 2.5).right, 0);
  EXPECT_EQ(live::normalise_margins(200, -5, NAN, 2.5).bottom, 3) << "halves away from zero";

  // The outer box is physical at scale 1.5, so 459 wide is 306 logical, and a 10-pixel left margin
  // makes 316. The left edge moves 10 × 1.5 = 15 physical pixels, from 300 to 285, which the fake
  // then holds as 285 / 1.5 = 190.
  auto& minimap = shell.add_window("minimap");
  minimap.scale = 1.5;
  minimap.outer = {300, 200, 459, 552};
  live::apply_overlay_margins(shell, "minimap", 10, 0, 0, 0);
  EXPECT_EQ(live::overlay_margins("minimap").left, 10);
  EXPECT_EQ(minimap.outer.width, 316u) << "10 logical pixels wider";
  EXPECT_EQ(minimap.outer.x, static_cast<std::int32_t>((300 - 15) / 1.5)) << "15 physical pixels to the left";
  // Clearing the recorded operations shows that re-applying margins already in force sends nothing
  // to the shell.
  shell.ops.clear();
  live::apply_overlay_margins(shell, "minimap", 10, 0, 0, 0);
  EXPECT_TRUE(shell.ops.empty()) << "the same margins twice: one resize";

  // Stats grows by 8 on each side to 296 wide but keeps its 333 height. "tabbtn" is not an
  // overlay, so no margins are recorded for it.
  auto& stats = shell.add_window("stats");
  stats.outer = {0, 0, 280, 333};
  live::apply_overlay_margins(shell, "stats", 8, 8, 8, 8);
  EXPECT_EQ(stats.outer.width, 296u);
  EXPECT_EQ(stats.outer.height, 333u) << "stats keeps its height";
  live::apply_overlay_margins(shell, "tabbtn", 8, 8, 8, 8);
  EXPECT_EQ(live::overlay_margins("tabbtn").left, 0) << "not an overlay";
}

// Placing with monitor 0 puts stats at (10, 46), so margins of 8 give (2, 38). The margins start
// from the reported place only when it is neither that spot nor the place before placing, as the
// drag to (500, 300) is, which gives (492, 292).
TEST_F(Overlays, MarginsShiftAnOverlayFromWhereItWasPutUntilItReportsAPlaceOfItsOwn) {
  // The window is put at (10, 46) on the first monitor; then X reports `now`
  // before the page's margins come: a move not gone through yet reports the
  // place before it, a window never mapped X's origin.
  shell.monitor_list = {{"a", {0, 0, 1920, 1080}, 1, true}, {"b", {1920, 0, 1280, 1024}, 1, false}};
  const struct {
    const char* what;
    bool visible;
    shell::Rect before, now;
    std::int32_t x, y;
  } cases[] = {
      {"hidden, never mapped", false, {0, 0, 280, 240}, {0, 0, 280, 240}, 2, 38},
      {"shown, the move from the other monitor not reported", true, {1930, 46, 280, 100}, {1930, 46, 280, 100}, 2, 38},
      {"shown, resized meanwhile", true, {1930, 46, 280, 100}, {1930, 46, 280, 150}, 2, 38},
      {"shown, the move reported", true, {1930, 46, 280, 100}, {10, 46, 280, 100}, 2, 38},
      {"shown, dragged since", true, {1930, 46, 280, 100}, {500, 300, 280, 100}, 492, 292},
  };
  // Each case resets the margins and re-adds the window, so it starts from a fresh placement.
  // `before` is what X reports when placing; `now` is what it reports when the margins arrive.
  for (const auto& c : cases) {
    live::detail::reset_overlay_margins();
    auto& stats = shell.add_window("stats");
    stats.visible = c.visible;
    stats.outer = c.before;
    live::place_overlays(shell, Json{{"monitor", 0}});
    stats.outer = c.now;
    live::apply_overlay_margins(shell, "stats", 8, 8, 8, 8);
    EXPECT_EQ(std::pair(stats.outer.x, stats.outer.y), std::pair(c.x, c.y)) << c.what;
  }
}

// post is overridden to queue work instead of running it. This shows that an "auto" game-monitor
// change only queues one placement, leaving the window at x 500 until that work runs.
TEST_F(Overlays, TheGameMovingPlacesTheOverlaysOnTheMainThread) {
  struct QueueShell : fakes::FakeShell {
    std::vector<std::function<void()>> queued;
    void post(std::function<void()> work) override { queued.push_back(std::move(work)); }
  } queue;
  queue.monitor_list = shell.monitor_list;
  auto& stats = queue.add_window("stats");
  stats.visible = true;
  stats.outer = {500, 500, 280, 100};
  live::OverlaysFollowGame(queue, state).game_monitor_changed(Json{{"monitor", "auto"}});
  EXPECT_EQ(stats.outer.x, 500) << "not from the watch's thread";
  ASSERT_EQ(queue.queued.size(), 1u);
  queue.queued.front()();
  EXPECT_EQ(std::pair(stats.outer.x, stats.outer.y), std::pair(10, 46));
  live::OverlaysFollowGame(queue, state).game_monitor_changed(Json{{"monitor", 0}});
  EXPECT_EQ(queue.queued.size(), 1u) << "a monitor the user chose: nothing to place";
}

// The gate is still closed from SetUp, so the window is created click-through, transparent, on top
// and unfocusable, yet hidden. The setting, the stats slot of OVERLAY_SHOWN and the tray callback
// are still updated. The stored coordinate and dino give the page its live copies.
TEST_F(Overlays, SwitchedOnWhileTheGateIsClosedStoresCreatesAndPushesButStaysHidden) {
  state.last_coord.store(Json{{"x", 1}});
  state.last_dino.store(Json{{"especie", "Ceratosaurus"}});
  int tray = 0;
  live::set_display_visible(shell, state, "stats", true, [&] { ++tray; });
  EXPECT_EQ(settings_get_path(*state.settings, {"displays", "stats"}), true);
  EXPECT_TRUE(OVERLAY_SHOWN[2]);
  ASSERT_TRUE(shell.windows.contains("stats"));
  const auto& options = shell.windows["stats"].options;
  EXPECT_TRUE(options.click_through && options.transparent && options.always_on_top && !options.focus);
  EXPECT_FALSE(shell.windows["stats"].visible);
  // The pages listen to their own names for live copies.
  EXPECT_EQ(names(shell), (std::vector<std::string>{"stats theme-update", "stats opacity-update",
                                                    "stats coord-update:stats", "stats dino-update:stats",
                                                    " displays-update"}));
  EXPECT_EQ(tray, 1);

  live::apply_overlay_visibility(shell, "coords", true);  // no window: nothing
  EXPECT_FALSE(shell.windows.contains("coords"));
}

TEST_F(Overlays, ShownWhenWantedAndAllowedWhoeverHasTheFocus) {
  // The focus changes only how often the overlays draw: an overlay, or the
  // map-screen button seen before the focus watch first ran, shows over any window.
  const struct {
    bool want, allowed, focused;
    bool visible;
  } cases[] = {
      {true, true, false, true},   {true, true, true, true},    {true, false, true, false},
      {false, true, true, false},  {false, true, false, false}, {true, false, false, false},
  };
  // Each case starts the window in the opposite state, so a call that changed nothing would fail.
  // In every row the result is want && allowed, whatever the focus.
  for (const char* label : {"stats", "tabbtn"}) {
    auto& window = shell.add_window(label);
    for (const auto& c : cases) {
      window.visible = !c.visible;
      DISPLAYS_ALLOWED = c.allowed;
      GAME_FOCUSED = c.focused;
      live::apply_overlay_visibility(shell, label, c.want);
      EXPECT_EQ(window.visible, c.visible) << label << " want " << c.want << " allowed " << c.allowed
                                           << " focused " << c.focused;
    }
  }
  // GAME_FOCUSED is global and the fixture does not reset it, so it is put back here.
  GAME_FOCUSED = false;
}

// With no settings, stats starts at x 10 on the primary monitor a. record_game_monitor reports
// only a change. With "auto", stats follows the game to monitor b at 1920 + 10; choosing monitor 0
// brings it back.
TEST_F(Overlays, PlacedOnTheGamesMonitorUnlessOneIsChosen) {
  shell.monitor_list = {{"a", {0, 0, 1920, 1080}, 1, true}, {"b", {1920, 0, 1280, 1024}, 1, false}};
  live::create_overlay_window(shell, "stats", Json::object());
  EXPECT_EQ(shell.windows["stats"].options.x, 10);
  ASSERT_TRUE(live::record_game_monitor(1));
  EXPECT_FALSE(live::record_game_monitor(1)) << "unchanged";
  live::place_overlays(shell, Json{{"monitor", "auto"}});
  EXPECT_EQ(shell.windows["stats"].outer.x, 1930);
  live::place_overlays(shell, Json{{"monitor", 0}});
  EXPECT_EQ(shell.windows["stats"].outer.x, 10);
}

// Each delayed hide carries the generation it was asked under. With TABBTN_VIS_GEN at 4, a request
// from generation 3 is dropped and one from generation 4 goes through. The 200 ms sleeps let the
// delayed hide run before each check.
TEST_F(Overlays, DelayedHideOnlyWhenNoLaterDecision) {
  shell.add_window("tabbtn").visible = true;
  live::TABBTN_VIS_GEN = 4;
  live::hide_overlay_later(shell, "tabbtn", 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(shell.windows["tabbtn"].visible) << "a later show decision came in between";
  live::hide_overlay_later(shell, "tabbtn", 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(shell.windows["tabbtn"].visible);
}

}  // namespace
