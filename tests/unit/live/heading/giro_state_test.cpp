#include "live/heading/giro_state.hpp"

#include <gtest/gtest.h>

#include <cmath>

TEST(GiroMotion, MotionsUnderAMillisecondApartShareOneSample) {
  GiroState merged;
  record_motion(merged, 3, 100);
  record_motion(merged, 4, 100.5);
  ASSERT_EQ(merged.samples.size(), 1u);
  EXPECT_EQ(merged.samples[0].count, 7);
  EXPECT_EQ(merged.samples[0].time, 100);  // the sample keeps its time

  GiroState apart;
  record_motion(apart, 3, 100);
  record_motion(apart, 4, 101);
  ASSERT_EQ(apart.samples.size(), 2u);
  EXPECT_EQ(apart.samples[0].count, 3);
  EXPECT_EQ(apart.samples[1].count, 7);
  EXPECT_EQ(apart.total_count, 7);
  EXPECT_EQ(apart.last_motion, 101);
}

TEST(GiroMotion, LagsCatchUpWithTheCountBeforeTheMotionAfterARest) {
  GiroState s;
  record_motion(s, 100, 10);
  EXPECT_EQ(s.samples[0].f, (std::array<double, 3>{0, 0, 0}));  // the count before was 0
  // A short while later the slow lags are still far behind.
  record_motion(s, 1, 40);
  EXPECT_LT(s.samples[1].f[2], 20);
  EXPECT_NEAR(s.samples[1].f[0], 100, 1e-6);
  // After ten seconds of rest every lag has reached the count before this
  // motion (101), not the count after it.
  record_motion(s, 5, 10'040);
  for (double f : s.samples[2].f) EXPECT_NEAR(f, 101, 1e-6);
  EXPECT_EQ(s.samples[2].count, 106);
}

TEST(GiroMotion, OldSamplesGoOnlyWhenTheMouseMoves) {
  GiroState s;
  record_motion(s, 1, 0);
  record_motion(s, 1, 5'000);
  // Long at rest: the history stays as it was.
  EXPECT_EQ(mouse_count_at(s, 24'000), 2);
  EXPECT_EQ(s.samples.size(), 2u);
  // Exactly 20 s old stays; older goes.
  record_motion(s, 1, 20'000);
  EXPECT_EQ(s.samples.size(), 3u);
  record_motion(s, 1, 25'001);
  ASSERT_EQ(s.samples.size(), 2u);
  EXPECT_EQ(s.samples.front().time, 20'000);
}

TEST(GiroMotion, AMillisecondRateKeepsTwentySecondsInOrderAcrossTheRingsGrowth) {
  GiroState s;
  for (int i = 0; i < 30'000; ++i) record_motion(s, 1, i);
  EXPECT_EQ(s.samples.size(), 20'001u);
  EXPECT_EQ(s.samples.front().time, 9'999);
  EXPECT_EQ(s.samples[s.samples.size() - 1].count, 30'000);
  for (double t : {9'999.0, 12'345.6, 29'999.0}) {
    EXPECT_EQ(mouse_count_at(s, t), static_cast<std::int64_t>(std::floor(t)) + 1) << t;
  }
}

TEST(GiroMotion, LookupsAtTheEdgesOfTheHistory) {
  GiroState s;
  s.total_count = 42;  // no sample yet
  EXPECT_FALSE(mouse_sample_index_at(s, 10));
  EXPECT_EQ(mouse_count_at(s, 10), 42);
  EXPECT_EQ(mouse_filtered_at(s, 10, 1), 42);

  s = GiroState{};
  record_motion(s, 10, 100);
  record_motion(s, 10, 400);
  EXPECT_FALSE(mouse_sample_index_at(s, 99.9));
  EXPECT_EQ(mouse_count_at(s, 50), 0);  // before the history: before its first motion
  EXPECT_EQ(*mouse_sample_index_at(s, 400), 1u);
  EXPECT_EQ(mouse_count_at(s, 399.9), 10);
  EXPECT_EQ(mouse_filtered_at(s, 50, 2), s.samples.front().f[2]);
  // Brought forward from the sample at 400 (count 20, f2 of the rest before).
  const MouseSample& last = s.samples[1];
  const double expected = last.f[2] + (1 - std::exp(-220.0 / 220)) * (20 - last.f[2]);
  EXPECT_NEAR(mouse_filtered_at(s, 620, 2), expected, 1e-9);
  // A motion after a still spell longer than the history: the old samples
  // go, and a time before the new one counts everything up to that motion.
  record_motion(s, 7, 30'000);
  ASSERT_EQ(s.samples.size(), 1u);
  EXPECT_EQ(mouse_count_at(s, 25'000), 20);
  EXPECT_EQ(mouse_count_at(s, 30'000), 27);
}
