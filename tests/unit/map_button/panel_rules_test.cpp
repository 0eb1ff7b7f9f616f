/*
 * Pure geometry and timing rules for the map panel: its rectangle over the game, the button's
 * centre in panel pixels, and the debounce after a close by blur.
 */
#include "live/map_button/panel_rules.hpp"

#include <gtest/gtest.h>

namespace {

// The panel is centred on the client: at 1920x1080 it is 1352x862 at ((1920-1352)/2, (1080-862)/2)
// = (284,109). Scale 2 makes it 32 larger in both directions. A 300x150 game at 10,20 gets a
// larger panel with a negative corner: 10+(300-352)/2 = -16.
TEST(MapPanelRect, CentredOverTheGame) {
  struct Case {
    live::GameRect client;
    double scale, margin;
    live::PanelRect want;
  } cases[] = {
      {{0, 0, 1920, 1080}, 1, 16, {284, 109, 1352, 862}},
      {{0, 0, 1280, 720}, 1, 16, {184, 67, 912, 585}},
      {{0, 0, 1920, 1080}, 2, 16, {268, 93, 1384, 894}},
      {{0, 0, 1920, 1080}, 1, 500, {180, 5, 1560, 1070}},
      {{10, 20, 300, 150}, 1, 16, {-16, -41, 352, 272}},
  };
  for (const auto& c : cases) {
    const auto r = live::map_panel_rect(c.client, c.scale, c.margin);
    EXPECT_EQ(r.x, c.want.x) << c.client.width << " scale " << c.scale << " margin " << c.margin;
    EXPECT_EQ(r.y, c.want.y) << c.client.width;
    EXPECT_EQ(r.width, c.want.width) << c.client.width;
    EXPECT_EQ(r.height, c.want.height) << c.client.width;
  }
}

// Dividing by the scale turns logical offsets into panel pixels, so scale 2 halves them; a game
// too small for a button gives no origin.
TEST(PanelOrigin, ButtonCentreInPanelPixels) {
  const live::GameRect game{0, 0, 1920, 1080};
  const auto panel = live::map_panel_rect(game, 1, 16);
  const auto origin = live::panel_origin(game, panel, 260, 1);
  ASSERT_TRUE(origin);
  EXPECT_DOUBLE_EQ(origin->first, 302 + 130 - panel.x);
  EXPECT_DOUBLE_EQ(origin->second, 989 + 33 - panel.y);
  const auto halved = live::panel_origin(game, panel, 260, 2);
  EXPECT_DOUBLE_EQ(halved->first, origin->first / 2);
  EXPECT_FALSE(live::panel_origin({0, 0, 300, 150}, panel, 260, 1));
}

// Debounced while less than 300 ms have passed since the close; a close time of 0 never debounces,
// and a now earlier than the close still does.
TEST(ClickDebounce, ThreeHundredMillisecondsAfterABlurClose) {
  EXPECT_TRUE(live::click_debounced(1000, 1299));
  EXPECT_FALSE(live::click_debounced(1000, 1300));
  EXPECT_FALSE(live::click_debounced(0, 10));
  EXPECT_TRUE(live::click_debounced(1000, 900));
}

}  // namespace
