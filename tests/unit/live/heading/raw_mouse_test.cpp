#include "live/heading/raw_mouse.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "live/heading/cursor_probe.hpp"

TEST(RawMouse, FractionsAreCarriedUntilTheyMakeWholeCounts) {
  WholeCounts counts;
  std::vector<std::int64_t> out;
  for (double raw : {0.4, 0.4, 0.4, -0.5, -0.9, 7.0, 2.75, 0.25}) out.push_back(counts.take(raw));
  // 9.8 in, 9 out, 0.8 carried; a remainder of either sign counts.
  EXPECT_EQ(out, (std::vector<std::int64_t>{0, 0, 1, 0, -1, 6, 3, 0}));
  EXPECT_EQ(counts.take(std::numeric_limits<double>::quiet_NaN()), 0);  // ignored, carry kept
  EXPECT_EQ(counts.take(0.5), 1);
}

TEST(RawMouse, AbsoluteDevicesAreAskedOnceAndAgainAfterAChange) {
  std::vector<int> asked;
  DeviceModes modes([&](int device) -> std::optional<bool> {
    asked.push_back(device);
    if (device == 9) return std::nullopt;  // vanished
    return device == 12;                   // a tablet
  });
  EXPECT_FALSE(modes.absolute(8));
  EXPECT_TRUE(modes.absolute(12));
  EXPECT_FALSE(modes.absolute(9));
  EXPECT_TRUE(modes.absolute(12));
  EXPECT_FALSE(modes.absolute(8));
  EXPECT_EQ(asked, (std::vector<int>{8, 12, 9}));
  modes.forget(12);
  modes.absolute(12);
  modes.absolute(9);  // unknown answers are not kept
  modes.forget_all();
  modes.absolute(8);
  EXPECT_EQ(asked, (std::vector<int>{8, 12, 9, 12, 9, 8}));
}

TEST(RawMouse, ACursorIsHiddenWhenEveryPixelIsTransparent) {
  const std::vector<unsigned long> empty(16 * 16, 0x00ffffff);
  std::vector<unsigned long> arrow = empty;
  arrow[100] = 0x01000000;
  EXPECT_EQ(cursor_visibility_of(empty.data(), empty.size()), CursorVisibility::hidden);
  EXPECT_EQ(cursor_visibility_of(nullptr, 0), CursorVisibility::hidden);
  EXPECT_EQ(cursor_visibility_of(arrow.data(), arrow.size()), CursorVisibility::shown);
}

TEST(RawMouse, EventsArePlacedByTheServersTimesBetweenWakeUps) {
  EventTimes times;
  times.wake(1000);
  // The first event after an idle wait is placed at the wake-up; the ones
  // read later by their server time since it, never after their reading.
  EXPECT_EQ(times.stamp(50'000, 1000.2), 1000);
  EXPECT_EQ(times.stamp(50'001, 1004.5), 1001);
  EXPECT_EQ(times.stamp(50'003, 1004.5), 1003);
  EXPECT_EQ(times.stamp(50'009, 1004.6), 1004.6);  // the server runs ahead: held at the reading
  EXPECT_EQ(times.stamp(50'008, 1008), 1004.6);    // never before the event placed before
  // Server time wraps around 2^32 ms.
  times.wake(2000);
  EXPECT_EQ(times.stamp(0xffff'fffe, 2000), 2000);
  EXPECT_EQ(times.stamp(1, 2010), 2003);
  // A server clock that lags ours is not followed more than 50 ms behind.
  EXPECT_EQ(times.stamp(2, 2100), 2050);
}
