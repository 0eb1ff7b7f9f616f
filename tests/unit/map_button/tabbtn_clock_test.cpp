/*
 * Checks the map button's clock and the state sent to the panel, including the shared colour
 * global, which the colour test sets back to its default before ending.
 */
#include <gtest/gtest.h>

#include "live/map_button/map_button_state.hpp"

TEST(TabbtnClock, StartsAtOneAndNeverGoesBack) {
  const auto first = live::tabbtn_clock_ms();
  EXPECT_GE(first, 1u);
  EXPECT_GE(live::tabbtn_clock_ms(), first);
}

TEST(TabbtnState, ColourAsLowerCaseHex) {
  EXPECT_EQ(live::tabbtn_state_json(), (Json{{"aberto", false}, {"cor", "#6fe9df"}}));
  // `set` reports whether the value changed, so a second identical set returns false.
  EXPECT_TRUE(live::TABBTN_COLOR.set({0xAB, 0x01, 0xFF}));
  EXPECT_FALSE(live::TABBTN_COLOR.set({0xAB, 0x01, 0xFF}));
  EXPECT_EQ(live::tabbtn_state_json()["cor"], "#ab01ff");
  live::TABBTN_COLOR.set({0x6f, 0xe9, 0xdf});
}
