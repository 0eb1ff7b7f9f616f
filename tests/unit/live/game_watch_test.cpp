// The game watch's decisions: which window is the game's, its
// settings file's window mode, its monitor, the focus grace of the map
// panel, the covered test and the exit with the game.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/file_io.hpp"
#include "live/exit_with_game.hpp"
#include "live/game_focus.hpp"
#include "live/game_monitor.hpp"
#include "live/game_settings_file.hpp"
#include "live/game_window.hpp"
#include "support/temp_dir.hpp"

namespace {

// The first qualifying FullscreenMode line wins. Text that is not UTF-8 or that starts with a
// byte-order mark gives no mode, and parsing itself accepts 10 MiB of text.
TEST(GameSettingsFile, FirstQualifyingFullscreenModeLineAnywhere) {
  const struct {
    std::string text;
    std::optional<std::int64_t> mode;
  } cases[] = {
      {"[/Script/Engine.GameUserSettings]\nFullscreenMode=1\n", 1},
      {"fullscreenmode = -1\r\n", -1},
      {"FullscreenMode=1.0\nFullscreenMode=2\n", 2},
      {"  \xE2\x80\x83" "FullscreenMode\t=\t+3\xC2\xA0\r\n", 3},  // Unicode blanks around
      {"FullscreenMode=\nFullscreenMode=-\nFullscreenMode=+-1\nFullscreenMode=0x1\n", std::nullopt},
      {"FullscreenMode=9223372036854775807\n", INT64_MAX},
      {"FullscreenMode=9223372036854775808\nFullscreenMode=7", 7},
      {"\xEF\xBB\xBF" "FullscreenMode=1\n", std::nullopt},   // a byte-order mark is not white space
      {"PreferredFullscreenMode=1\nFullscreenModeX=2\n", std::nullopt},
      {"FullscreenMode=1\n\xff\n", std::nullopt},              // not UTF-8 text
      {"[Other]\nFullscreenMode=0", 0},                       // sections do not matter
      {std::string(10 << 20, 'a') + "\nFullscreenMode=2\n", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(live::parse_fullscreen_mode(c.text), c.mode) << c.text.substr(0, 60);

  TempDir local;
  const auto path = live::game_user_settings_path_under(local.path());
  EXPECT_EQ(path, local / "TheIsle/Saved/Config/WindowsClient/GameUserSettings.ini");
  // A missing file gives no mode.
  EXPECT_EQ(live::read_fullscreen_mode_at(path), std::nullopt);
  fs::create_directories(path.parent_path());
  write_file(path, "FullscreenMode=2\n");
  EXPECT_EQ(live::read_fullscreen_mode_at(path), 2);
}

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
  // A candidate needs process 7, must be viewable and must not be owned, and window 5 has no
  // process. 800×600 and 600×800 both give 480 000, the largest area left, so the first listed
  // wins. The result is the window's own number, 6, not its index.
  EXPECT_EQ(live::pick_largest_window(windows, 7), 6u);
  EXPECT_EQ(live::pick_largest_window(windows, 9), std::nullopt);
  const std::vector<live::WindowCandidate> empty_ones{{1, 7, true, false, 0, 500}, {2, 7, true, false, 500, 0}};
  // A window with zero width or height never counts.
  EXPECT_EQ(live::pick_largest_window(empty_ones, 7), std::nullopt);
}

TEST(GameMonitor, MostOverlapElseNearestThenMatchedByCorner) {
  const std::vector<live::ScreenRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  EXPECT_EQ(live::nearest_monitor({100, 100, 800, 600}, monitors), 0u);
  // The window has 120 px of width on the first monitor (1800 to 1920) and 680 on the second.
  EXPECT_EQ(live::nearest_monitor({1800, 100, 800, 600}, monitors), 1u) << "more of it on the second";
  // The second monitor ends at x 3200, 300 px from the window.
  EXPECT_EQ(live::nearest_monitor({3500, 50, 100, 100}, monitors), 1u) << "off every monitor: the nearest";
  EXPECT_EQ(live::nearest_monitor({0, 0, 10, 10}, {}), std::nullopt);
  const std::vector<shell::Monitor> list{{"a", {0, 0, 1920, 1080}}, {"b", {1920, 0, 1280, 1024}}};
  // Shell monitors are matched by their exact top-left corner, and one pixel off gives none.
  EXPECT_EQ(live::shell_monitor_at(list, 1920, 0), 1u);
  EXPECT_EQ(live::shell_monitor_at(list, 1920, 1), std::nullopt);
}

TEST(OwnUiGrace, PanelHoldsTheFocusWhileOpenAndJustAfter) {
  using live::PanelTimes;
  // Open and focused at 1000: the game is not in front, the focus holds.
  EXPECT_TRUE(live::own_ui_grace(PanelTimes{true, 1000, 0}, 5000, true));
  // With the panel open but the last argument false, the grace lasts 700 ms after opening, so 1700
  // holds and 1701 does not.
  EXPECT_TRUE(live::own_ui_grace(PanelTimes{true, 1000, 0}, 1700, false)) << "just opened";
  EXPECT_FALSE(live::own_ui_grace(PanelTimes{true, 1000, 0}, 1701, false));
  // Closed at 2000: still held at 800 ms, no longer at 950 ms.
  EXPECT_TRUE(live::own_ui_grace(PanelTimes{false, 1000, 2000}, 2800, false));
  // 900 ms after closing, the grace still holds.
  EXPECT_TRUE(live::own_ui_grace(PanelTimes{false, 1000, 2000}, 2900, false));
  EXPECT_FALSE(live::own_ui_grace(PanelTimes{false, 1000, 2000}, 2950, false));
  // A close time later than now counts as 0 ms ago.
  EXPECT_TRUE(live::own_ui_grace(PanelTimes{false, 0, 3000}, 2000, false)) << "a later stored time is 0 ms ago";
  // For a closed panel, a true last argument gives no grace.
  EXPECT_FALSE(live::own_ui_grace(PanelTimes{false, 0, 0}, 10, true)) << "closed: own windows do not count";
}

TEST(CoveredByGame, WithinTwelvePixelsOnEverySide) {
  const live::ScreenRect game{100, 100, 1600, 900};
  // Each side is exactly 12 px out: left 100 − 88, right 88 + 1624 = 1712 against 1700, and bottom
  // 88 + 924 = 1012 against 1000.
  EXPECT_TRUE(live::covered_by_game({88, 88, 1624, 924}, game));
  EXPECT_FALSE(live::covered_by_game({87, 88, 1625, 924}, game)) << "13 px out on the left";
  EXPECT_FALSE(live::covered_by_game({88, 88, 1624, 925}, game)) << "13 px out at the bottom";
  // A game rect of zero width covers nothing.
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
  // So far only the tick right after the run has been counted.
  EXPECT_EQ(watch.misses(), 1u);
  EXPECT_EQ(watch.tick(false, true, false), none);
  // The third counted miss asks for the main-window check.
  EXPECT_EQ(watch.tick(false, true, false), check_main_window);
  EXPECT_EQ(watch.tick(false, true, false), check_main_window) << "asked again while the process lives";
  watch.main_window_shown();
  // After main_window_shown, nothing is asked until the game runs again. Then the count starts
  // over, with two quiet misses before the third asks again.
  EXPECT_EQ(watch.tick(false, true, false), none) << "stays until the game has run again";
  EXPECT_EQ(watch.tick(true, true, false), none);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(watch.tick(false, true, false), none);
  EXPECT_EQ(watch.tick(false, true, false), check_main_window);

  // Of the four inputs shown, only (true, true, false) gives false.
  EXPECT_TRUE(live::exit_for_main_window(false, false, false));
  EXPECT_TRUE(live::exit_for_main_window(true, false, false));
  EXPECT_TRUE(live::exit_for_main_window(true, true, true));
  EXPECT_FALSE(live::exit_for_main_window(true, true, false));
}

}  // namespace
