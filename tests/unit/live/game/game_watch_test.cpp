// The game watch's decisions: which window is the game's, its
// monitor, the focus grace of the map panel, the covered test and the exit
// with the game.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/file_io.hpp"
#include "live/game/exit_with_game.hpp"
#include "live/game/game_focus.hpp"
#include "live/game/game_monitor.hpp"
#include "live/game/game_window.hpp"
#include "support/temp_dir.hpp"

namespace {

// Candidates are read positionally. A window is skipped for another or missing pid, the third flag
// false or the fourth flag set, and zero area gives no match.
TEST(GameWindow, LargestViewableUnownedWindowOfTheProcessFirstOfEqualsWins) {
  const std::vector<live::WindowCandidate> windows{
      {1, 7, true, false, 100, 100},
      {2, 8, true, false, 4000, 4000},   // another process
      {3, 7, false, false, 3000, 3000},  // not viewable
      {4, 7, true, true, 3000, 3000},    // a dialog of the game
      {5, std::nullopt, true, false, 3000, 3000},
      {6, 7, true, false, 800, 600},
      {7, 7, true, false, 600, 800},
  };
  // Window 1 is only 100x100, and windows 2 to 5 are excluded. Windows 6 and 7 both have area
  // 480000, and 6 wins by coming first.
  EXPECT_EQ(live::pick_largest_window(windows, 7), 6u);
  EXPECT_EQ(live::pick_largest_window(windows, 9), std::nullopt);
  const std::vector<live::WindowCandidate> empty_ones{{1, 7, true, false, 0, 500}, {2, 7, true, false, 500, 0}};
  // Zero width or height gives no match even when nothing else is left.
  EXPECT_EQ(live::pick_largest_window(empty_ones, 7), std::nullopt);
}

TEST(GameMonitor, MostOverlapElseNearestThenMatchedByCorner) {
  const std::vector<live::ScreenRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  EXPECT_EQ(live::nearest_monitor({100, 100, 800, 600}, monitors), 0u);
  // On monitor 0 only x 1800–1920, 120 px, overlaps, against 680 px on monitor 1.
  EXPECT_EQ(live::nearest_monitor({1800, 100, 800, 600}, monitors), 1u) << "more of it on the second";
  // At x 3500 the window is past monitor 1's right edge at 3200 and overlaps neither monitor, so
  // the nearest one is chosen.
  EXPECT_EQ(live::nearest_monitor({3500, 50, 100, 100}, monitors), 1u) << "off every monitor: the nearest";
  EXPECT_EQ(live::nearest_monitor({0, 0, 10, 10}, {}), std::nullopt);
  const std::vector<shell::Monitor> list{{"a", {0, 0, 1920, 1080}}, {"b", {1920, 0, 1280, 1024}}};
  // The shell monitor is matched by its exact top-left corner, so a y of 1 already misses.
  EXPECT_EQ(live::shell_monitor_at(list, 1920, 0), 1u);
  EXPECT_EQ(live::shell_monitor_at(list, 1920, 1), std::nullopt);
}

TEST(OwnUiGrace, PanelHoldsTheFocusWhileOpenAndJustAfter) {
  using live::PanelTimes;
  // Open and focused at 1000: the game is not in front, the focus holds.
  EXPECT_TRUE(live::own_ui_grace(PanelTimes{true, 1000, 0}, 5000, true));
  EXPECT_TRUE(live::own_ui_grace(PanelTimes{true, 1000, 0}, 1700, false)) << "just opened";
  // While the panel is open without that focus, the grace lasts 700 ms after opening, inclusive.
  EXPECT_FALSE(live::own_ui_grace(PanelTimes{true, 1000, 0}, 1701, false));
  // Closed at 2000: still held at 800 ms, no longer at 950 ms.
  EXPECT_TRUE(live::own_ui_grace(PanelTimes{false, 1000, 2000}, 2800, false));
  // The hold after closing also covers 900 ms.
  EXPECT_TRUE(live::own_ui_grace(PanelTimes{false, 1000, 2000}, 2900, false));
  EXPECT_FALSE(live::own_ui_grace(PanelTimes{false, 1000, 2000}, 2950, false));
  EXPECT_TRUE(live::own_ui_grace(PanelTimes{false, 0, 3000}, 2000, false)) << "a later stored time is 0 ms ago";
  EXPECT_FALSE(live::own_ui_grace(PanelTimes{false, 0, 0}, 10, true)) << "closed: own windows do not count";
}

TEST(CoveredByGame, WithinTwelvePixelsOnEverySide) {
  const live::ScreenRect game{100, 100, 1600, 900};
  // The rectangle reaches exactly 12 px past the game on each side: left 88 = 100−12, right 1712 =
  // 1700+12 and bottom 1012 = 1000+12.
  EXPECT_TRUE(live::covered_by_game({88, 88, 1624, 924}, game));
  EXPECT_FALSE(live::covered_by_game({87, 88, 1625, 924}, game)) << "13 px out on the left";
  EXPECT_FALSE(live::covered_by_game({88, 88, 1624, 925}, game)) << "13 px out at the bottom";
  // A game rectangle of zero width covers nothing.
  EXPECT_FALSE(live::covered_by_game({200, 200, 10, 10}, {100, 100, 0, 900}));
}

TEST(ExitWithGame, ThirdMissAfterTheGameRanWithAutoGameAndNoSwitch) {
  live::ExitWithGame watch;
  using enum live::ExitStep;
  // The arguments are game running, autoGame and a window-mode switch. Misses count only after the
  // game has been seen running.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(watch.tick(false, true, false), none) << "the game never ran";
  EXPECT_EQ(watch.tick(true, true, false), none);
  EXPECT_EQ(watch.tick(false, true, false), none);
  EXPECT_EQ(watch.tick(false, false, false), none) << "autoGame off: not counted";
  EXPECT_EQ(watch.tick(false, true, true), none) << "a window-mode switch: not counted";
  // Ticks that are not counted leave the count as it was; they do not reset it.
  EXPECT_EQ(watch.misses(), 1u);
  EXPECT_EQ(watch.tick(false, true, false), none);
  // The third counted miss asks for the main window check, and every further miss asks again.
  EXPECT_EQ(watch.tick(false, true, false), check_main_window);
  EXPECT_EQ(watch.tick(false, true, false), check_main_window) << "asked again while the process lives";
  watch.main_window_shown();
  EXPECT_EQ(watch.tick(false, true, false), none) << "stays until the game has run again";
  EXPECT_EQ(watch.tick(true, true, false), none);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(watch.tick(false, true, false), none);
  // After the game ran again, the count restarts and the third miss asks once more.
  EXPECT_EQ(watch.tick(false, true, false), check_main_window);

  EXPECT_TRUE(live::exit_for_main_window(false, false, false));
  EXPECT_TRUE(live::exit_for_main_window(true, false, false));
  EXPECT_TRUE(live::exit_for_main_window(true, true, true));
  // Of the four combinations checked, only true, true, false keeps the program.
  EXPECT_FALSE(live::exit_for_main_window(true, true, false));
}

}  // namespace
