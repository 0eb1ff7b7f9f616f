// The game watch loops' ticks against a fake desktop: the monitor follow and
// the game state, the exit with the game, the focus and the main-window watch.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/flags.hpp"
#include "live/game/game_monitor.hpp"
#include "live/game/game_presence.hpp"
#include "live/game/panel_times.hpp"
#include "live/game/game_watch_loops.hpp"
#include "live/overlays/overlay_windows.hpp"
#include "live/overlays/overlays_follow_game.hpp"
#include "live/router.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace {

// Each query returns the field the test set. `find_game_window` answers 77 for any pid, so setting
// `pid` alone is enough to make the game and its window known.
struct FakeDesktop : live::GameDesktop {
  std::optional<std::int64_t> pid;
  std::optional<live::ScreenRect> monitor;
  std::optional<std::int64_t> mode;
  std::optional<std::filesystem::path> ini;
  bool in_front = false, grace = false;
  std::optional<live::ScreenRect> game_client, main_rect;
  // The second flag set makes `main_window_watch_tick` report the main window as neither visible
  // nor covered.
  std::pair<bool, bool> main_visibility{true, false};

  std::optional<std::int64_t> find_game_process() override { return pid; }
  std::optional<live::WindowId> find_game_window(std::int64_t) override { return 77; }
  std::optional<live::ScreenRect> window_monitor(live::WindowId) override { return monitor; }
  std::optional<std::filesystem::path> game_user_settings_path() override { return ini; }
  std::optional<std::int64_t> read_fullscreen_mode() override { return mode; }
  bool game_in_foreground() override { return in_front; }
  bool own_ui_grace() override { return grace; }
  std::optional<live::ScreenRect> game_client_rect() override { return game_client; }
  std::pair<bool, bool> hwnd_visibility(live::WindowId) override { return main_visibility; }
  std::optional<live::ScreenRect> window_rect(live::WindowId) override { return main_rect; }
};

struct GameWatch : ::testing::Test {
  TempDir dir;
  fakes::FakeShell shell;
  // Settings are loaded from a temporary folder, so the setting writes in these tests stay inside
  // it.
  AppState state{settings_load(dir.path()), {}, {}};
  FakeDesktop desktop;
  live::OverlaysFollowGame overlays{shell, state};
  void SetUp() override {
    // The monitor memo and overlay margins are module state. Without this reset, one test's ticks
    // would change the next test's first answers.
    live::detail::reset_game_monitor();
    live::detail::reset_overlay_margins();
    DISPLAYS_ALLOWED = true;
    GAME_FOCUSED = false;
    MAIN_HWND = 0;
    // Monitor 0 is 1920x1080 at the origin and monitor 1 is 1280x1024 starting at x 1920, the same
    // layout the desktop rectangles below use.
    shell.monitor_list = {{"a", {0, 0, 1920, 1080}, 1, true}, {"b", {1920, 0, 1280, 1024}, 1, false}};
    for (const char* id : {"minimap", "coords", "stats"}) shell.add_window(id);
  }
  void TearDown() override {
    DISPLAYS_ALLOWED = false;
    GAME_FOCUSED = false;
    MAIN_HWND = 0;
    // Presence is global and is left as running, so a later `wait_until_running` in the same
    // process does not block.
    live::game_presence().set(true);
  }
  // Returns the payloads of one event in the order they were emitted.
  std::vector<Json> sent(const std::string& event) const {
    std::vector<Json> out;
    for (const auto& e : shell.emitted)
      if (e.event == event) out.push_back(e.payload);
    return out;
  }
};

TEST_F(GameWatch, GameMovingToAnotherMonitorIsRecordedAnnouncedAndFollowed) {
  live::GameMonitorWatch watch(shell, state, desktop, overlays);
  // With no game pid, the first tick reports the game absent and tells presence it is not running.
  watch.tick();
  EXPECT_EQ(sent("jogo-estado"), (std::vector<Json>{{{"jogo", false}, {"modo", nullptr}, {"existe", false}}}));
  EXPECT_FALSE(live::game_presence().running()) << "the loops that wait for the game hear of it";
  watch.tick();
  EXPECT_EQ(sent("jogo-estado").size(), 1u) << "only changes are sent";

  // The game appears on the second monitor in mode 1, and one tick records, announces and follows
  // it.
  desktop.pid = 4242;
  desktop.monitor = live::ScreenRect{1920, 0, 1280, 1024};
  desktop.mode = 1;
  watch.tick();
  EXPECT_EQ(sent("monitor-jogo"), std::vector<Json>{1});
  EXPECT_EQ(settings_get_path(*state.settings, {"lastGameMonitor"}), 1);
  // The stats overlay moves inside monitor 1, whose left edge is at 1920.
  EXPECT_EQ(shell.windows["stats"].outer.x, 1930) << "overlays follow the game";
  EXPECT_EQ(sent("jogo-estado").back(), (Json{{"jogo", true}, {"modo", 1}, {"existe", false}}));
  EXPECT_TRUE(live::game_presence().running());
  watch.tick();
  EXPECT_EQ(sent("monitor-jogo").size(), 1u) << "the same monitor again: nothing";

  // A chosen monitor keeps the overlays where they are.
  settings_set_key(*state.settings, "monitor", 0);
  desktop.monitor = live::ScreenRect{0, 0, 1920, 1080};
  shell.windows["stats"].outer.x = 5;
  watch.tick();
  EXPECT_EQ(sent("monitor-jogo"), (std::vector<Json>{1, 0}));
  EXPECT_EQ(shell.windows["stats"].outer.x, 5);
  EXPECT_TRUE(live::game_monitor().known);
}

TEST_F(GameWatch, ExitsThreeTicksAfterTheGameWentWhileTheMainWindowIsHidden) {
  // The exit counts misses only with autoGame on and only after the game has been seen running.
  settings_set_key(*state.settings, "autoGame", true);
  shell.add_window("main").visible = true;
  live::GameMonitorWatch watch(shell, state, desktop, overlays);
  desktop.pid = 1;
  watch.tick();
  desktop.pid.reset();
  // Three misses would reach the exit, but the shown main window keeps the program.
  for (int i = 0; i < 3; ++i) watch.tick();
  EXPECT_TRUE(shell.exits.empty()) << "the main window is shown: the program stays";
  // After the main window kept the program, the game must run again before misses count once more.
  desktop.pid = 1;
  watch.tick();
  desktop.pid.reset();
  // With the main window hidden, the third miss below ends the program with code 0.
  shell.windows["main"].visible = false;
  watch.tick();
  watch.tick();
  EXPECT_TRUE(shell.exits.empty());
  watch.tick();
  EXPECT_EQ(shell.exits, std::vector<int>{0});
}

TEST_F(GameWatch, FocusChangesShowTheOverlaysAndResendTheLastPosition) {
  settings_set_key(*state.settings, "displays", Json{{"coords", false}});
  // The wanted flags are global and left with the middle one cleared. They are cleared again at
  // the end, since TearDown does not touch them.
  for (std::size_t i = 0; i < 3; ++i) OVERLAY_SHOWN[i] = i != 1;
  state.last_coord.store(Json{{"x", 5}});
  live::GameFocusWatch watch(shell, state, desktop, overlays);
  // Before its first tick the watch has no focus state, so it cannot be at rest.
  EXPECT_FALSE(watch.at_rest()) << "not looked yet";
  watch.tick();  // first tick: a change to "not focused"
  EXPECT_EQ(sent("game-focus"), std::vector<Json>{false});
  EXPECT_TRUE(watch.at_rest()) << "away, no panel: it can wait for the game";
  // An open panel may take the focus at any moment, so the watch must keep ticking.
  live::PANEL_OPEN = true;
  EXPECT_FALSE(watch.at_rest()) << "the panel may take the focus";
  live::PANEL_OPEN = false;
  EXPECT_TRUE(shell.windows["minimap"].visible && shell.windows["stats"].visible)
      << "wanted and allowed: shown, whoever has the focus";
  EXPECT_FALSE(shell.windows["coords"].visible) << "switched off";
  EXPECT_EQ(sent("coord-update:minimap").size(), 0u) << "not drawing yet";

  // Gaining focus starts drawing and resends the stored last position, but only to overlays that
  // are switched on.
  desktop.in_front = true;
  watch.tick();
  EXPECT_TRUE(GAME_FOCUSED);
  EXPECT_TRUE(shell.windows["minimap"].visible && shell.windows["stats"].visible);
  EXPECT_FALSE(shell.windows["coords"].visible);
  EXPECT_EQ(sent("coord-update:minimap").size(), 1u) << "drawing started: the last position again";
  EXPECT_EQ(sent("coord-update:coords").size(), 0u);

  // Ticks three and four find no change and send nothing.
  for (int i = 0; i < 2; ++i) watch.tick();
  EXPECT_EQ(sent("game-focus").size(), 2u);
  watch.tick();  // the fifth tick repeats the state
  EXPECT_EQ(sent("game-focus"), (std::vector<Json>{false, true, true}));

  desktop.in_front = false;
  // The grace keeps the focus flag set even though the game is not in front.
  desktop.grace = true;  // the map panel holds the attention
  watch.tick();
  EXPECT_TRUE(GAME_FOCUSED);
  EXPECT_FALSE(watch.at_rest());
  desktop.grace = false;
  // Without the grace, the focus is lost. Drawing stops, but the windows are not hidden.
  watch.tick();
  EXPECT_FALSE(GAME_FOCUSED);
  EXPECT_FALSE(live::overlays_should_draw()) << "another window in front: they rest";
  EXPECT_TRUE(shell.windows["minimap"].visible) << "and stay on screen";

  // Withdrawn by the gate and allowed again: the next focus change shows them.
  DISPLAYS_ALLOWED = false;
  // With the gate closed, `apply_overlay_visibility` hides the overlays even though they are asked
  // to show.
  for (const char* id : {"minimap", "stats"}) live::apply_overlay_visibility(shell, id, true);
  EXPECT_FALSE(shell.windows["minimap"].visible);
  DISPLAYS_ALLOWED = true;
  desktop.in_front = true;
  // Only the focus change of this tick brings them back. Reopening the gate alone does not.
  watch.tick();
  EXPECT_TRUE(shell.windows["minimap"].visible);
  for (std::size_t i = 0; i < 3; ++i) OVERLAY_SHOWN[i] = false;
}

TEST_F(GameWatch, MainWindowOverTheGameCountsAsCovered) {
  // `MAIN_HWND` 0 means there is no main window, so the tick changes nothing.
  live::main_window_watch_tick(shell, state, desktop);  // no handle yet: nothing
  MAIN_HWND = 9;
  desktop.game_client = live::ScreenRect{0, 0, 1920, 1080};
  // The main rectangle lies inside the game's client area, so it counts as covered.
  desktop.main_rect = live::ScreenRect{100, 100, 800, 600};
  live::main_window_watch_tick(shell, state, desktop);
  EXPECT_TRUE(MAIN_VISIBLE);
  EXPECT_TRUE(MAIN_COVERED);
  desktop.main_visibility = {true, true};
  live::main_window_watch_tick(shell, state, desktop);
  EXPECT_FALSE(MAIN_VISIBLE);
  EXPECT_FALSE(MAIN_COVERED) << "minimised: neither";
  desktop.main_visibility = {true, false};
  // Without a game client rectangle, the main window is visible but not covered.
  desktop.game_client.reset();
  live::main_window_watch_tick(shell, state, desktop);
  EXPECT_TRUE(MAIN_VISIBLE);
  EXPECT_FALSE(MAIN_COVERED);
}

}  // namespace

namespace {

TEST(GamePresence, AWaiterGoesOnOnlyOnceTheGameIsFound) {
  live::GamePresence presence;
  // Presence starts out unset, and an unset presence lets a waiter through at once.
  presence.wait_until_running();  // before the watch has looked, nothing waits
  presence.set(false);
  auto waiter = std::async(std::launch::async, [&presence] { presence.wait_until_running(); });
  // The 50 ms waits only show that the waiter did not return early. The 30 s bound leaves room for
  // a slow machine once it is released.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  presence.set(false);
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  presence.set(true);
  EXPECT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
