/*
 * Table tests for the pure map-button rules: where the button sits over the game's client rect,
 * whether a loop turn scans, reuses or skips, how sightings of the tab bar are counted, when
 * positions are fresh enough to announce `tab-jogo`, when the button is wanted, and when the game
 * taking the front closes the panel. Every case passes its time and flags in, so no clock or
 * window is involved.
 */
#include "live/map_button/button_rules.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using live::ButtonPlace;

using live::ScanChoice;

// At 1920x1080 the button sits at 302,989 and is 66 high; at 2560x1440 all four grow by 4/3 (260
// becomes 347). The width argument is held between 40 and 900, NaN counts as the low end, the
// client's x and y offsets are added (100,20 gives 402,1009), and a 319-wide or 199-tall client
// gives no place.
TEST(ButtonPlace, ProportionalToTheGameWindow) {
  struct Case {
    live::GameRect client;
    double u;
    std::optional<ButtonPlace> want;
  } cases[] = {
      {{0, 0, 1920, 1080}, 260, ButtonPlace{302, 989, 260, 66}},
      {{0, 0, 1920, 1080}, 10, ButtonPlace{302, 989, 40, 66}},
      {{0, 0, 1920, 1080}, 2000, ButtonPlace{302, 989, 900, 66}},
      {{0, 0, 2560, 1440}, 260, ButtonPlace{403, 1319, 347, 88}},
      {{100, 20, 1920, 1080}, 260, ButtonPlace{402, 1009, 260, 66}},
      {{0, 0, 319, 1080}, 260, std::nullopt},
      {{0, 0, 1920, 199}, 260, std::nullopt},
      {{0, 0, 1920, 1080}, std::numeric_limits<double>::quiet_NaN(), ButtonPlace{302, 989, 40, 66}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(live::button_place(c.client, c.u), c.want) << c.client.width << "x" << c.client.height << " u " << c.u;
  }
}

// The first case shows that a game not in front always skips. With the pointer shown and the last
// announcement true, tick 10 scans and tick 11 reuses, matching a scan on every fifth turn. A
// hidden or undetermined pointer scans only while the bar was last seen, except in the 2000 ms
// after the panel closed (5000 to 6999).
TEST(ScanChoice, ByPointerAndLastAnnouncement) {
  struct Case {
    bool game;
    CursorVisibility cursor;
    std::optional<bool> last;
    std::uint32_t tick;
    std::uint64_t closed_ms, now_ms;
    ScanChoice want;
  } cases[] = {
      {false, CursorVisibility::shown, true, 5, 0, 1000, ScanChoice::skip},
      {true, CursorVisibility::shown, std::nullopt, 1, 0, 1000, ScanChoice::scan},
      {true, CursorVisibility::shown, false, 3, 0, 1000, ScanChoice::scan},
      {true, CursorVisibility::shown, true, 10, 0, 1000, ScanChoice::scan},
      {true, CursorVisibility::shown, true, 11, 0, 1000, ScanChoice::reuse},
      {true, CursorVisibility::hidden, true, 11, 0, 1000, ScanChoice::scan},
      {true, CursorVisibility::hidden, false, 11, 0, 1000, ScanChoice::skip},
      {true, CursorVisibility::undetermined, false, 11, 0, 1000, ScanChoice::skip},
      // The panel just closed: scan for 2000 ms with the pointer hidden.
      {true, CursorVisibility::hidden, false, 11, 5000, 6999, ScanChoice::scan},
      {true, CursorVisibility::hidden, false, 11, 5000, 7000, ScanChoice::skip},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(live::scan_choice({c.game, c.cursor, c.last, c.tick, c.closed_ms, c.now_ms}), c.want)
        << "tick " << c.tick << " now " << c.now_ms;
  }
}

// Each step gives found and pointer-shown and expects presence: two sightings are needed, and one
// miss is forgiven only with the pointer shown. Run 3 shows that the forgiven miss does not reset
// the count, since the third step is only the second sighting and already turns presence on. Run 2
// shows a second miss in a row drops presence even with the pointer shown.
TEST(TabBarRuns, TwoSightingsCountAndOneMissIsForgivenWithThePointer) {
  struct Step {
    bool found, cursor_shown, want_present;
  };
  const std::vector<std::vector<Step>> runs = {
      {{true, true, false}, {true, true, true}, {false, true, true}, {true, true, true}},
      {{true, true, false}, {true, true, true}, {false, false, false}, {true, true, false}, {true, true, true}},
      {{true, true, false}, {true, true, true}, {false, true, true}, {false, true, false}, {true, true, false}},
      {{true, false, false}, {false, true, false}, {true, true, true}},
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    live::TabBarRuns runs_state;
    for (std::size_t i = 0; i < runs[r].size(); ++i) {
      const auto& s = runs[r][i];
      EXPECT_EQ(runs_state.update(s.found, s.cursor_shown), s.want_present) << "run " << r << " step " << i;
    }
  }
}

// Presence needs both flags and a last position no more than 3000 ms old (1000 to 4000 passes,
// 4001 fails). A last time of 0 fails even 10 ms later.
TEST(TabJogo, NeedsPositionsFromTheLastThreeSeconds) {
  EXPECT_TRUE(live::tab_jogo_now(true, true, 1000, 4000));
  EXPECT_FALSE(live::tab_jogo_now(true, true, 1000, 4001));
  EXPECT_FALSE(live::tab_jogo_now(true, true, 0, 10));
  EXPECT_FALSE(live::tab_jogo_now(true, false, 1000, 1500));
  EXPECT_FALSE(live::tab_jogo_now(false, true, 1000, 1500));
  EXPECT_TRUE(live::tab_jogo_now(true, true, 5000, 4000));  // a time ahead counts as now
}

// By position: the first flag is required; with it, the second or the third flag alone is enough.
// With neither, the button stays wanted only while the fourth flag holds and less than 400 ms have
// passed since the fifth field (1000 to 1399).
TEST(ButtonWanted, MapScreenPanelAndTheMomentAfter) {
  using W = live::WantInputs;
  EXPECT_TRUE(live::button_wanted(W{true, true, false, true, 0, 100}));
  EXPECT_FALSE(live::button_wanted(W{false, true, true, true, 0, 100}));
  EXPECT_TRUE(live::button_wanted(W{true, false, true, false, 0, 100}));
  EXPECT_TRUE(live::button_wanted(W{true, false, false, true, 1000, 1399}));
  EXPECT_FALSE(live::button_wanted(W{true, false, false, true, 1000, 1400}));
  EXPECT_FALSE(live::button_wanted(W{true, false, false, false, 1000, 1100}));
}

// True only with the first and third flags set and more than 300 ms after the opening time: 1300
// is still too early, 1301 counts.
TEST(GameTookPanelFocus, OnlyAfterThePanelHadIt) {
  EXPECT_TRUE(live::game_took_panel_focus(true, true, true, 1000, 1301));
  EXPECT_FALSE(live::game_took_panel_focus(true, true, true, 1000, 1300));
  EXPECT_FALSE(live::game_took_panel_focus(true, true, false, 1000, 5000));
  EXPECT_FALSE(live::game_took_panel_focus(false, true, true, 1000, 5000));
}

}  // namespace
