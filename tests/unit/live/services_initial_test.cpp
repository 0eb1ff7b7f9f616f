/*
 * Checks the live services made from a fake shell and freshly loaded settings: which monitor the
 * overlays use, how a monitor's rectangle becomes a logical one, and what switching an overlay on
 * stores and sends. Each case builds its own temp dir, shell, state and services object through
 * the fixture, so nothing carries over between cases.
 */
#include <gtest/gtest.h>

#include "live/services.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace {

// Members are built in declaration order, which the chain here needs: `settings_load` reads `dir`,
// and `make_services` takes the shell and state declared above it.
struct LiveServices : ::testing::Test {
  TempDir dir;
  fakes::FakeShell shell;
  AppState state{settings_load(dir.path()), {}, {}};
  std::unique_ptr<live::Services> live = live::make_services(shell, state);
};

TEST_F(LiveServices, MonitorOfTheOverlaysFallsBackToThePrimaryThenToAFullHdScreen) {
  // Monitor "b" spans 3840x2160 at scale 2 and carries the true flag; its logical rect below is x
  // 960 = 1920 / 2 and width 1920 = 3840 / 2.
  shell.monitor_list = {{"a", {0, 0, 1920, 1080}, 1, false}, {"b", {1920, 0, 3840, 2160}, 2, true}};
  EXPECT_EQ(live->overlay_monitor_index(Json{{"monitor", 0}}), 0);
  EXPECT_EQ(live->overlay_monitor_index(Json{{"monitor", "auto"}, {"lastGameMonitor", 1}}), 1);
  // "auto" with no `lastGameMonitor` yields no index, leaving the choice to the caller.
  EXPECT_EQ(live->overlay_monitor_index(Json{{"monitor", "auto"}}), std::nullopt);
  const live::MonitorRect second = live->monitor_logical_rect(1);
  EXPECT_EQ(second.x, 960);
  EXPECT_EQ(second.width, 1920);
  EXPECT_EQ(second.scale, 2);
  EXPECT_EQ(live->monitor_logical_rect(7).x, 960) << "an index naming no monitor gives the primary";
  // With no monitors at all the rect still comes back, sized 1920x1080.
  shell.monitor_list.clear();
  const live::MonitorRect none = live->monitor_logical_rect(0);
  EXPECT_EQ(none.width, 1920);
  EXPECT_EQ(none.height, 1080);
}

TEST_F(LiveServices, SwitchingAnOverlayOnStoresItAndPushesItsLook) {
  set_settings_entry(*state.settings, "displayThemes", "coords", "mata");
  // The stored 0.05 is expected to go out as 0.15 in the opacity payload checked below.
  set_settings_entry(*state.settings, "displayOpacity", "coords", 0.05);
  state.last_coord.store(Json{{"x", 1}});
  shell.add_window("coords").visible = true;
  live->set_display_visible("coords", true);
  EXPECT_EQ(settings_get_path(*state.settings, {"displays", "coords"}), true);
  std::vector<std::string> sent;
  for (const auto& e : shell.emitted) sent.push_back(e.target + " " + e.event);
  // The order is expected: the window's theme, then opacity, then the held coordinates, and last
  // one `displays-update` with an empty target.
  EXPECT_EQ(sent, (std::vector<std::string>{"coords theme-update", "coords opacity-update", "coords coord-update:coords",
                                            " displays-update"}));
  EXPECT_EQ(shell.emitted[0].payload["--estilo"], "mata");
  EXPECT_EQ(shell.emitted[1].payload, 0.15);
  EXPECT_FALSE(shell.windows["coords"].visible) << "no overlay shows before the gate opens";
}

}  // namespace
