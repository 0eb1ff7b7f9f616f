/*
 * Checks that the tab button clock starts at one or more and never goes back.
 */
#include "app/setup/live_stand_ins.hpp"

#include <gtest/gtest.h>

TEST(TabbtnClock, StartsAtOneAndNeverGoesBack) {
  const auto first = tabbtn_clock_ms();
  EXPECT_GE(first, 1u);
  EXPECT_GE(tabbtn_clock_ms(), first);
}
