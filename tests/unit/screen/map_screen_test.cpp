// The map-screen detector: the colour verdict on sampled pixels, and its
// states over ticks with a fake desktop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/screen/map_screen.hpp"

namespace {

// The pointer probe lives outside the live namespace.

// A band of 300 × 30 pixels whose samples (every third of every third row)
// are `dark` % dark, `teal` % teal and `blue` % blue, the rest mid grey.
std::vector<std::uint8_t> band(int dark, int teal, int blue) {
  // Every byte starts at 120, so unsampled pixels and the padding byte stay mid grey; a sample's
  // colour comes from index % 100, so each run of 100 samples holds exactly `dark` dark ones, then
  // `teal`, then `blue`, out of 100 × 10 = 1000 samples.
  const int w = 300, h = 30;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4), 120);
  int index = 0;
  for (int y = 0; y < h; y += 3) {
    for (int x = 0; x < w; x += 3, ++index) {
      const int slot = index % 100;
      std::uint8_t b = 120, g = 120, r = 120;
      if (slot < dark) b = 10, g = 10, r = 10;
      else if (slot < dark + teal) b = 200, g = 220, r = 100;
      else if (slot < dark + teal + blue) b = 230, g = 120, r = 30;
      const auto i = static_cast<std::size_t>((y * w + x) * 4);
      // The bytes go blue, green, red, matching the capture layout.
      px[i] = b, px[i + 1] = g, px[i + 2] = r;
    }
  }
  return px;
}

TEST(MapScreenColours, Verdicts) {
  struct Case {
    int dark, teal, blue;
    bool map;
  };
  // No single share decides: 7 % blue beside 39 % dark is refused while 2 % beside 40 % dark is
  // accepted, and 8 % blue alone is enough.
  for (const Case c : {Case{100, 0, 0, false}, Case{30, 2, 0, true}, Case{39, 0, 7, false}, Case{0, 0, 8, true},
                       Case{40, 0, 2, true}, Case{24, 3, 0, false}}) {
    const auto px = band(c.dark, c.teal, c.blue);
    EXPECT_EQ(live::map_screen_colours({0, 0, 300, 30, px}), c.map) << c.dark << "/" << c.teal << "/" << c.blue;
  }
  EXPECT_FALSE(live::map_screen_colours({0, 0, 0, 0, {}})) << "no samples";
}

TEST(MapScreenBand, FromTheOuterRectangle) {
  // At 1920 × 1080 the band sits 806 right and 194 down from the rectangle's corner and is 288 ×
  // 691.
  const auto b = live::map_screen_band({10, 20, 1920, 1080});
  EXPECT_EQ(b.x, 10 + 806);
  EXPECT_EQ(b.y, 20 + 194);
  EXPECT_EQ(b.width, 288);
  EXPECT_EQ(b.height, 691);
}

// Every port reads or records one of these fields through `this`, so the desktop must outlive the
// ports; flag holds the shown state the detector swaps, and captures counts each attempt.
struct FakeDesktop {
  bool grace = false, game = true;
  CursorVisibility cursor = CursorVisibility::hidden;
  live::ScreenRect window{0, 0, 1920, 1080};
  bool capture_fails = false;
  bool map_colours = false;
  bool flag = false;
  std::vector<bool> emitted, resent_previous;
  std::vector<std::string> lines;
  int captures = 0;
  std::vector<std::uint8_t> pixels;

  live::MapScreenPorts ports() {
    live::MapScreenPorts p;
    p.own_ui_grace = [this] { return grace; };
    p.game_in_foreground = [this] { return game; };
    p.cursor_shown = [this] { return cursor; };
    p.foreground_window = [this] { return std::optional(std::pair{live::WindowId{5}, window}); };
    p.capture = [this](live::WindowId, const live::ScreenBox& box) -> std::optional<live::ScreenPixels> {
      ++captures;
      if (capture_fails) return std::nullopt;
      // With map_colours set the band is 30 % dark and 5 % teal, otherwise all dark.
      pixels = map_colours ? band(30, 5, 0) : band(100, 0, 0);
      return live::ScreenPixels{box.x, box.y, 300, 30, pixels};
    };
    // Returns the old value and stores the new one.
    p.exchange_flag = [this](bool v) { return std::exchange(flag, v); };
    p.emit = [this](bool v) { emitted.push_back(v); };
    p.resend_after_change = [this](bool previous) { resent_previous.push_back(previous); };
    p.log = [this](const std::string& l) { lines.push_back(l); };
    return p;
  }
};

// Two hits in a row show, a single miss hides, and after that one hit alone does not show again;
// emit is called only on changes, so it sees true and then false.
TEST(MapScreenDetector, TwoHitsShowOneMissHides) {
  FakeDesktop d;
  live::MapScreenDetector det;
  d.map_colours = true;
  det.tick(d.ports());
  EXPECT_FALSE(d.flag) << "one hit is not enough";
  det.tick(d.ports());
  EXPECT_TRUE(d.flag);
  EXPECT_EQ(d.lines.back(), "menu=true (cursor=Some(false) cor=Some(true))");
  // resend_after_change receives the value before the change.
  EXPECT_EQ(d.resent_previous.back(), false);
  d.map_colours = false;
  det.tick(d.ports());
  EXPECT_FALSE(d.flag) << "a single miss hides";
  EXPECT_EQ(d.lines.back(), "menu=false (cursor=Some(false) cor=Some(false))");
  d.map_colours = true;
  det.tick(d.ports());
  EXPECT_FALSE(d.flag) << "the next hit alone does not show";
  EXPECT_EQ(d.emitted, (std::vector<bool>{true, false}));
}

// A shown pointer counts as a hit without any capture, so the colour verdict is logged as None.
TEST(MapScreenDetector, PointerShownIsAHitWithoutPixels) {
  FakeDesktop d;
  live::MapScreenDetector det;
  d.cursor = CursorVisibility::shown;
  det.tick(d.ports());
  det.tick(d.ports());
  EXPECT_TRUE(d.flag) << "a menu with the pointer, even over black";
  EXPECT_EQ(d.captures, 0);
  EXPECT_EQ(d.lines.back(), "menu=true (cursor=Some(true) cor=None)");
}

// Both setups reach the shown state through the pointer alone; the 319-wide window never gets a
// capture attempt, while the failing setup does.
TEST(MapScreenDetector, SmallWindowsAndFailedCaptures) {
  for (const bool small : {true, false}) {
    FakeDesktop d;
    live::MapScreenDetector det;
    if (small) d.window = {0, 0, 319, 500};
    else d.capture_fails = true;
    d.cursor = CursorVisibility::shown;
    det.tick(d.ports());
    det.tick(d.ports());
    ASSERT_TRUE(d.flag);
    // Pointer state unknown: every tick skipped, the state stays.
    d.cursor = CursorVisibility::undetermined;
    for (int i = 0; i < 3; ++i) det.tick(d.ports());
    EXPECT_TRUE(d.flag);
    // Ticks with an undetermined pointer leave the hit count at 2.
    EXPECT_EQ(det.hits(), 2u);
    // Pointer hidden: a miss.
    d.cursor = CursorVisibility::hidden;
    det.tick(d.ports());
    EXPECT_FALSE(d.flag);
    EXPECT_EQ(d.lines.back(), "menu=false (cursor=Some(false) cor=None)");
    EXPECT_EQ(d.captures, small ? 0 : 4);
  }
}

TEST(MapScreenDetector, GameLeavingHidesWithoutALineAndGraceFreezesEverything) {
  FakeDesktop d;
  live::MapScreenDetector det;
  d.map_colours = true;
  det.tick(d.ports());
  det.tick(d.ports());
  ASSERT_TRUE(d.flag);
  EXPECT_FALSE(det.at_rest());
  const auto lines = d.lines.size();
  // During the grace period a miss changes neither the flag nor the hit count.
  d.grace = true;
  d.map_colours = false;
  det.tick(d.ports());
  EXPECT_TRUE(d.flag) << "own UI grace: nothing changes";
  EXPECT_EQ(det.hits(), 2u);
  d.grace = false;
  // When the game leaves the front the flag drops and the change is emitted and resent with true
  // as the previous value, but no line is logged; the hits go back to 0 and the detector reports
  // it is at rest.
  d.game = false;
  det.tick(d.ports());
  EXPECT_FALSE(d.flag);
  EXPECT_EQ(d.emitted.back(), false);
  EXPECT_EQ(d.resent_previous.back(), true);
  EXPECT_EQ(d.lines.size(), lines) << "no line when the game leaves the front";
  EXPECT_EQ(det.hits(), 0u);
  EXPECT_TRUE(det.at_rest()) << "the loop may wait for the game now";
}

}  // namespace
