#include "live/heading/giro_calibration.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "giro_fixtures.hpp"
#include "live/heading/giro_model.hpp"

using namespace giro_fixtures;

namespace {

// The player's mouse: a swaying turn, a few counts per millisecond.
std::int64_t sway(double t) { return std::lround(4 * std::sin(2 * std::numbers::pi * t / 700)); }

// Drives a state through time: the mouse moves every millisecond, and a fix
// arrives every `period` ms with the heading `truth` gives.
struct Player {
  GiroState s;
  double now = 1000;
  double c1 = 100;

  template <typename Truth>
  void play(int fixes, double period, bool moving, Truth truth) {
    for (int i = 0; i < fixes; ++i) {
      for (int ms = 0; ms < period; ++ms) {
        now += 1;
        if (const auto dx = sway(now); dx != 0) record_motion(s, dx, now);
      }
      if (moving) c1 += 1;
      feed_fix(s, now, true, wrap_degrees(truth(s, now)), c1, 200, 30);
    }
  }
};

HeadingRecord standing_record(double turn, float raw, double interval = 250) {
  HeadingRecord r;
  r.time = 0;
  r.interval = interval;
  r.turn = turn;
  r.raw.fill(raw);
  return r;
}

}  // namespace

TEST(GiroFixes, HeadingsUnwrapIntoAContinuousAngle) {
  GiroState s = calibrated();
  feed_fix(s, 1000, true, 359, 1, 2, 3);
  feed_fix(s, 1100, true, 1, 1, 2, 3);
  EXPECT_EQ(s.fix->heading, 361);
  ASSERT_EQ(s.records.size(), 1u);
  EXPECT_EQ(s.records.back().turn, 2);
  feed_fix(s, 1200, true, 30, 1, 2, 3);
  EXPECT_EQ(s.fix->heading, 390);
  feed_fix(s, 1300, true, 200, 1, 2, 3);  // 170 one way, 190 the other: the short way
  EXPECT_EQ(s.fix->heading, 560);
  feed_fix(s, 1400, true, 0, 1, 2, 3);  // 160 on is shorter than 200 back
  EXPECT_EQ(s.fix->heading, 720);
}

TEST(GiroFixes, AnIdenticalOrBrokenFixChangesNothing) {
  GiroState s = calibrated();
  feed_fix(s, 1000, true, 90, 1, 2, 3);
  s.correction = 7;
  s.correction_time = 1000;
  feed_fix(s, 1050, true, 90, 1, 2, 3);
  feed_fix(s, 1050, true, std::nan(""), 1, 2, 3);  // not a fix at all
  feed_fix(s, 1050, true, 90, 1, INFINITY, 3);
  EXPECT_EQ(s.fix->time, 1000);
  EXPECT_EQ(s.correction, 7);
  EXPECT_TRUE(s.records.empty());
  EXPECT_EQ(s.fix_period, 100);
  // A different position is a new fix, taken while moving.
  feed_fix(s, 1050, true, 90, 1, 2, 4);
  EXPECT_EQ(s.fix->time, 1050);
  EXPECT_TRUE(s.moved);
  EXPECT_EQ(s.records.size(), 1u);
  EXPECT_NEAR(s.fix_period, 0.85 * 100 + 0.15 * 50, 1e-9);
}

TEST(GiroFixes, FixesFarApartMakeNoRecordButStillCorrect) {
  GiroState s = calibrated(0.1);
  record_motion(s, 7, 500);  // history from before the fix
  feed_fix(s, 1000, true, 90, 1, 2, 3);
  move_mouse(s, 1010, 25, 1);  // the model turns 2.5 degrees
  feed_fix(s, 1400, true, 95, 1, 2, 3);
  EXPECT_TRUE(s.records.empty());
  EXPECT_EQ(s.fix_period, 100);
  EXPECT_EQ(s.fix->heading, 95);
  // The output stood at 92.5 just before; the new model at 95 starts 2.5 lower.
  EXPECT_NEAR(s.correction, -2.5, 1e-9);
  EXPECT_EQ(s.correction_time, 1400);
  EXPECT_NEAR(*giro_estimate(s, 1400, true), 92.5, 1e-9);

  // More than 30 degrees off: the fix is simply taken.
  feed_fix(s, 1900, true, 140, 1, 2, 3);
  EXPECT_EQ(s.correction, 0);
}

TEST(GiroFixes, PairsOverlappingAMouseLookPauseAreSkipped) {
  const struct {
    const char* name;
    std::optional<double> pause_start;
    std::optional<PauseInterval> interval;
    bool recorded;
  } cases[] = {
      {"no pause", {}, {}, true},
      {"pause still open", 900, {}, false},
      {"ended 200 ms before the older fix", {}, PauseInterval{500, 800}, false},
      {"ended 300 ms before the older fix", {}, PauseInterval{500, 700}, false},
      {"ended 301 ms before the older fix", {}, PauseInterval{500, 699}, true},
  };
  for (const auto& c : cases) {
    GiroState s = calibrated();
    feed_fix(s, 1000, true, 90, 1, 2, 3);
    s.pause_start = c.pause_start;
    if (c.interval) s.pause_intervals.push_back(*c.interval);
    feed_fix(s, 1100, true, 92, 1, 2, 3);
    EXPECT_EQ(s.records.size(), c.recorded ? 1u : 0u) << c.name;
    EXPECT_EQ(s.fix->heading, 92) << c.name;  // the fix itself is always taken
  }
}

TEST(GiroFixes, StandingFitNeedsEightRecordsAndSixWithCounts) {
  // Crafted standing records (1 degree per 10 counts), then a fed standing
  // pair without counts: `crafted` + 1 standing records in all.
  const struct {
    const char* name;
    int crafted;
    float raw;
    bool evaluated;
  } cases[] = {
      {"7 records", 6, 10, false},
      {"8 records", 7, 10, true},
      {"8 records, counts below 3", 7, 2.9f, false},
      {"20 records, counts below 3", 19, 2.9f, false},
  };
  for (const auto& c : cases) {
    GiroState s;
    for (int i = 0; i < c.crafted; ++i) s.records.push_back(standing_record(1.0, c.raw));
    feed_fix(s, 1000, true, 90, 1, 2, 3);
    feed_fix(s, 1100, true, 90.5, 1, 2, 3);
    // 7 windows are too few to make it final: the gain is provisional.
    EXPECT_FALSE(s.standing_calibrated) << c.name;
    EXPECT_NEAR(s.k, c.evaluated ? 0.1 : 0.0, 1e-12) << c.name;
    EXPECT_EQ(s.window_count, c.evaluated ? 7u : 0u) << c.name;
  }
}

TEST(GiroFixes, SeventyPercentOfAgreeingWindowsMakeTheFitFinal) {
  // 20 windows of one record each, all predicting 1 degree (gain 0.1 x 10
  // counts); the fixes agree in `agree` of them and turned 3 in the others.
  const auto run = [](int agree, bool already_calibrated) {
    GiroState s = already_calibrated ? calibrated(0.5, 75) : GiroState{};
    for (int i = 0; i < 20; ++i) s.records.push_back(standing_record(i < agree ? 1.0 : 3.0, 10));
    feed_fix(s, 1000, true, 90, 1, 2, 3);
    feed_fix(s, 1100, true, 90, 1, 2, 3.5);  // moved: no weight in the standing fit
    feed_fix(s, 1200, true, 90, 1, 2, 3.5);  // standing, no counts
    return s;
  };
  const GiroState final_fit = run(14, false);
  EXPECT_EQ(final_fit.window_count, 20u);
  EXPECT_DOUBLE_EQ(final_fit.consistency, 0.7);
  EXPECT_TRUE(final_fit.standing_calibrated);
  EXPECT_TRUE(final_fit.dirty);
  EXPECT_NEAR(final_fit.k, 0.1, 1e-6);
  EXPECT_EQ(final_fit.l, 0);

  const GiroState provisional = run(13, false);
  EXPECT_DOUBLE_EQ(provisional.consistency, 0.65);
  EXPECT_FALSE(provisional.standing_calibrated);
  EXPECT_FALSE(provisional.dirty);
  EXPECT_NEAR(provisional.k, 0.1, 1e-6);  // taken, but not to be used

  const GiroState kept = run(13, true);
  EXPECT_TRUE(kept.standing_calibrated);
  EXPECT_EQ(kept.k, 0.5);
  EXPECT_EQ(kept.l, 75);
}

TEST(GiroFixes, LearnsGainAndDelayFromStandingFixes) {
  Player p;
  const auto truth = [](const GiroState& s, double t) {
    return 120 + 0.05 * static_cast<double>(mouse_count_at(s, t - 40));
  };
  p.play(60, 50, false, truth);
  EXPECT_TRUE(p.s.standing_calibrated);
  EXPECT_TRUE(p.s.dirty);
  EXPECT_NEAR(p.s.k, 0.05, 0.001);
  EXPECT_EQ(p.s.l, 40);
  EXPECT_GE(p.s.window_count, 8u);
  EXPECT_NEAR(p.s.standing_scale, 1, 0.05);
  EXPECT_FALSE(p.s.moving_good);

  // Walking: the game's heading follows the 120 ms lag 60 ms late; the
  // moving model finds both.
  const auto walking = [](const GiroState& s, double t) {
    return 120 + 0.05 * mouse_filtered_at(s, t - 60, 1);
  };
  p.play(60, 50, true, walking);
  EXPECT_TRUE(p.s.moving_good);
  EXPECT_EQ(p.s.tau, 1u);
  EXPECT_EQ(p.s.lm, 60);
  EXPECT_LT(p.s.moving_score, 0.8);
  EXPECT_LE(p.s.records.size(), max_heading_records);
  EXPECT_FALSE(p.s.low_scale);
}

TEST(GiroFixes, ScalesFollowRecentAgreementAndFlagALowOne) {
  // The game turns a tenth of what the calibrated model predicts.
  GiroState s = calibrated(0.1);
  double now = 1000, h = 0;
  feed_fix(s, now, true, h, 1, 2, 3);
  for (int i = 0; i < 6; ++i) {
    move_mouse(s, now + 1, 25, 2);  // 50 counts: 5 degrees predicted
    now += 50;
    h += 0.5;
    feed_fix(s, now, true, h, 1, 2, 3);
  }
  EXPECT_LT(s.standing_scale, 0.15);
  EXPECT_TRUE(s.low_scale);
  EXPECT_EQ(giro_mode(s, now + 10, true), 0);
  EXPECT_EQ(s.moving_scale, 1.0);
}

TEST(GiroFixes, MovingTurnsNeedAMovedRecordWithHalfADegree) {
  HeadingRecord r;
  r.moved = true;
  r.raw[11] = 5;
  EXPECT_TRUE(is_moving_turn_record(0.1, 11, r));
  EXPECT_TRUE(is_moving_turn_record(-0.1, 11, r));
  EXPECT_FALSE(is_moving_turn_record(0.09, 11, r));
  r.moved = false;
  EXPECT_FALSE(is_moving_turn_record(0.1, 11, r));
  const std::vector<const HeadingRecord*> one{&r};
  EXPECT_NEAR(standing_fit_error(one, 0, 0.1), 0, 1e-12);
}
