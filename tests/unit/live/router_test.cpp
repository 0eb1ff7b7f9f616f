#include "live/router.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/flags.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace {

// Sets the routing flags for one case and puts them back afterwards.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    SENDING_ACTIVE = true;
    PANEL_PAGE_OPEN = false;
    ARRANGE_MODE = false;
    PREVIEW_UNTIL = 0;
    GAME_FOCUSED = false;
    TAB_VISIBLE = false;
    MAIN_VISIBLE = false;
    MAIN_COVERED = false;
    for (auto& shown : OVERLAY_SHOWN) shown = false;
    live::detail::reset_throttle();
  }

  // The names the copies went out under, in order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted) out.push_back(e.event);
    return out;
  }
  void route(std::string_view event, std::uint64_t now, bool force = false) {
    live::detail::route_live_event_at(shell, event, Json{{"x", 1}}, force, now);
  }

  fakes::FakeShell shell;
};

struct RouteCase {
  const char* event;
  bool sending, panel, overlays_draw, force;
  std::array<bool, 3> shown;
  std::set<std::string> expected;  // copies that go out at once (no throttled copy is due at t = 50)
};

TEST_F(RouterTest, EachEventReachesTheWindowsItsTableNames) {
  const std::vector<RouteCase> cases = {
      {"coord-update", true, true, true, false, {true, true, true},
       {"coord-update:main", "coord-update:mapajogo", "coord-update:minimap", "coord-update:coords",
        "coord-update:stats"}},
      {"coord-update", true, false, true, false, {false, true, false}, {"coord-update:main", "coord-update:coords"}},
      {"dino-update", true, true, true, false, {true, true, true},
       {"dino-update:main", "dino-update:mapajogo", "dino-update:stats"}},
      {"dino-update", false, false, true, false, {true, true, false}, {}},
      {"giro-yaw", true, true, true, false, {true, true, true},
       {"giro-yaw:main", "giro-yaw:mapajogo", "giro-yaw:minimap"}},
      {"giro-yaw", false, false, true, true, {false, true, true}, {"giro-yaw:main", "giro-yaw:mapajogo"}},
      {"giro-yaw", false, false, false, false, {true, false, false}, {"giro-yaw:minimap"}},
      {"other-event", true, true, true, true, {true, true, true}, {}},
  };
  for (const auto& c : cases) {
    reset();
    shell.emitted.clear();
    shell.posts = 0;
    SENDING_ACTIVE = c.sending;
    PANEL_PAGE_OPEN = c.panel;
    ARRANGE_MODE = c.overlays_draw;
    for (std::size_t i = 0; i < 3; ++i) OVERLAY_SHOWN[i] = c.shown[i];
    route(c.event, 50, c.force);
    const auto got = names();
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), c.expected) << c.event << " sending=" << c.sending;
    for (const auto& e : shell.emitted) EXPECT_EQ(e.event, e.event.substr(0, e.event.find(':')) + ":" + e.target);
    EXPECT_EQ(shell.posts, c.expected.size() > 1 ? 1 : 0) << "several copies wake the main thread once";
  }
}

TEST_F(RouterTest, AWindowThatDoesNotDrawGetsAtMostOneCoordinateCopyPer100Ms) {
  SENDING_ACTIVE = false;
  OVERLAY_SHOWN[0] = true;  // shown but not drawing: throttled too
  // The clock starts at 1 and the last-send times at 0: nothing in the first 99 ms.
  for (std::uint64_t now = 1; now < 100; now += 10) route("coord-update", now);
  EXPECT_TRUE(shell.emitted.empty());
  for (std::uint64_t now = 100; now <= 400; now += 10) route("coord-update", now);
  std::vector<std::string> main_copies;
  for (const auto& e : shell.emitted)
    if (e.target == "main") main_copies.push_back(e.event);
  EXPECT_EQ(main_copies.size(), 4u);  // at 100, 200, 300, 400
  EXPECT_EQ(shell.emitted.size(), 12u);  // main, mapajogo and minimap alike; coords and stats are off
}

TEST_F(RouterTest, ImmediateSendsLeaveTheThrottleClockAlone) {
  SENDING_ACTIVE = true;
  for (std::uint64_t now = 100; now < 1000; now += 10) route("coord-update", now);
  shell.emitted.clear();
  SENDING_ACTIVE = false;
  route("coord-update", 1000);  // the first throttled copy goes out at once
  route("coord-update", 1050);
  EXPECT_EQ(std::count_if(shell.emitted.begin(), shell.emitted.end(),
                          [](const auto& e) { return e.target == "main"; }),
            1);
}

TEST_F(RouterTest, MainSendingChangesOnlyOnAnEdgeAndResendsTheLastState) {
  TempDir home;  // the log lines land here
  ScopedEnv data("XDG_DATA_HOME", home.path().string());
  AppState state;
  state.last_dino.store(Json{{"noDino", true}});
  shell.add_window("main", {});
  MAIN_VISIBLE = true;
  live::update_main_sending(shell, state);  // already sending: nothing
  EXPECT_TRUE(shell.emitted.empty());

  MAIN_COVERED = true;
  live::update_main_sending(shell, state);
  EXPECT_FALSE(SENDING_ACTIVE);
  EXPECT_FALSE(shell.windows.at("main").webview_visible);

  MAIN_COVERED = false;
  live::update_main_sending(shell, state);
  EXPECT_TRUE(SENDING_ACTIVE);
  EXPECT_TRUE(shell.windows.at("main").webview_visible);
  // No coordinates held: only the dinosaur goes out again.
  EXPECT_EQ(names(), (std::vector<std::string>{"dino-update:main"}));
  const std::string log = slurp(home / "com.skarvel.app" / "logs" / "app.log");
  EXPECT_NE(log.find("principal fora da tela: desenho parado"), std::string::npos);
  EXPECT_NE(log.find("principal na tela"), std::string::npos);
}

// Holds posted work so a test can run it in the order two racing threads
// would have landed it.
class HeldPostShell : public fakes::FakeShell {
 public:
  void post(std::function<void()> work) override { held.push_back(std::move(work)); }
  std::vector<std::function<void()>> held;
};

TEST_F(RouterTest, MainWebViewFollowsTheFlagWhenQuickFlipsLandOutOfOrder) {
  TempDir home;
  ScopedEnv data("XDG_DATA_HOME", home.path().string());
  AppState state;
  HeldPostShell racing;
  racing.add_window("main", {});
  // One thread turns sending off and is overtaken by another turning it back
  // on: the second posts first, the first posts last.
  MAIN_VISIBLE = false;
  live::update_main_sending(racing, state);
  MAIN_VISIBLE = true;
  live::update_main_sending(racing, state);
  ASSERT_EQ(racing.held.size(), 2u);
  ASSERT_TRUE(SENDING_ACTIVE);
  racing.held[1]();
  racing.held[0]();
  EXPECT_TRUE(racing.windows.at("main").webview_visible);

  // And the other way round: off last, so the view ends hidden.
  racing.held.clear();
  MAIN_COVERED = true;
  live::update_main_sending(racing, state);
  ASSERT_EQ(racing.held.size(), 1u);
  racing.held[0]();
  EXPECT_FALSE(racing.windows.at("main").webview_visible);
}

TEST_F(RouterTest, RoutedCopiesSpareRepeatsWhileResendsAlwaysGoOut) {
  AppState state;
  state.last_coord.store(Json{{"x", 2}});
  state.last_dino.store(Json{{"noDino", true}});
  for (auto& shown : OVERLAY_SHOWN) shown = true;
  GAME_FOCUSED = true;
  route("coord-update", 500);
  route("giro-yaw", 500);
  ASSERT_EQ(shell.emitted.size(), 7u);
  for (const auto& e : shell.emitted) {
    // A repeated position still says the fixes are live; a repeated heading says nothing.
    const bool position = e.event.starts_with("coord-update");
    EXPECT_EQ(e.repeat, position ? shell::Repeat::send : shell::Repeat::skip) << e.event;
  }
  shell.emitted.clear();
  live::reemit_last_state(shell, state, "mapajogo");
  live::resend_overlay_coords(shell, state, false);
  ASSERT_EQ(shell.emitted.size(), 5u);
  for (const auto& e : shell.emitted) EXPECT_EQ(e.repeat, shell::Repeat::send) << e.event;
}

TEST_F(RouterTest, OverlaysGetTheLastCoordinatesOnlyWhenTheyStartDrawing) {
  AppState state;
  OVERLAY_SHOWN[0] = true;
  OVERLAY_SHOWN[2] = true;
  GAME_FOCUSED = true;
  live::resend_overlay_coords(shell, state, false);  // nothing held
  state.last_coord.store(Json{{"x", 2}});
  live::resend_overlay_coords(shell, state, true);  // they were drawing already
  EXPECT_TRUE(shell.emitted.empty());
  live::resend_overlay_coords(shell, state, false);
  EXPECT_EQ(names(), (std::vector<std::string>{"coord-update:minimap", "coord-update:stats"}));
  TAB_VISIBLE = true;  // a map screen over the game: the overlays do not draw
  shell.emitted.clear();
  live::resend_overlay_coords(shell, state, false);
  EXPECT_TRUE(shell.emitted.empty());
}

}  // namespace
