#include "live/heading/giro_output.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "giro_fixtures.hpp"

using namespace giro_fixtures;

namespace {

// Fix at 1000 with heading h; 50 counts of `dx` at 1001..1099: in mode 1
// the model stands at h + 5 x dx at 1100.
GiroState turned(double h, std::int64_t dx) {
  GiroState s = calibrated(0.1, 0);
  record_motion(s, 7, 500);  // history from before the fix
  set_fix(s, 1000, h);
  move_mouse(s, 1001, 50, dx);
  return s;
}

}  // namespace

TEST(GiroOutput, AModeChangeRightAfterAnOutputDoesNotJump) {
  GiroState s = turned(50, 1);
  s.last_output = 50;
  s.last_output_time = 1092;
  s.last_mode = 0;  // mouse-look was off on the last tick
  const auto first = giro_output_tick(s, 1100, true);
  ASSERT_TRUE(first);
  EXPECT_DOUBLE_EQ(first->y, 50);
  EXPECT_DOUBLE_EQ(s.correction, -5);
  EXPECT_EQ(s.last_mode, 1);
  // Then the output glides towards the model, never past it.
  double last = 50;
  for (double t = 1108; t <= 1300; t += 8) {
    const auto next = giro_output_tick(s, t, true);
    if (!next) break;
    EXPECT_GT(next->y, last - 1e-9) << t;
    EXPECT_LE(next->y, 55 + 1e-9) << t;
    last = next->y;
  }
  EXPECT_GT(last, 54);

  // The same change long after the last output takes the model at once.
  GiroState late = turned(50, 1);
  late.last_output = 50;
  late.last_output_time = 1060;
  EXPECT_DOUBLE_EQ(giro_output_tick(late, 1100, true)->y, 55);
}

TEST(GiroOutput, NeverStepsAgainstTheMousesDirection) {
  // The last output was 101; the model stands at 100 + 5 dx, and a
  // correction pulls the estimate to model + correction.
  const struct {
    std::int64_t dx;
    double correction;
    double y;
    double correction_after;
  } cases[] = {
      {1, -10, 101, -4},  // turning right, the estimate would step left to 95: hold
      {-1, 10, 101, 6},   // turning left, the estimate would step right to 105: hold
      {-1, -1, 94, -1},   // turning left and stepping left: go
      {1, 0, 105, 0},     // turning right and stepping right: go
  };
  for (const auto& c : cases) {
    GiroState s = turned(100, c.dx);
    s.last_mode = 1;
    s.last_output = 101;
    s.last_output_time = 1092;
    s.correction = c.correction;
    s.correction_time = 1100;
    const auto output = giro_output_tick(s, 1100, true);
    ASSERT_TRUE(output);
    EXPECT_DOUBLE_EQ(output->y, c.y) << c.dx << " " << c.correction;
    EXPECT_DOUBLE_EQ(s.correction, c.correction_after) << c.dx << " " << c.correction;
  }
}

TEST(GiroOutput, RateAndTurningFlagWhileTheMouseMoves) {
  GiroState s = turned(10, 1);
  s.last_mode = 1;
  s.last_output = 14.2;
  s.last_output_time = 1092;
  const auto output = giro_output_tick(s, 1100, true);
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->m);
  EXPECT_NEAR(output->v, (15 - 14.2) / 8, 1e-9);
  // 60 ms after the last motion the mouse no longer turns the heading.
  const auto later = giro_output_tick(s, 1160, true);
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->m);
  EXPECT_EQ(later->v, 0);
}

TEST(GiroOutput, PayloadsCarryTheirKeysAndNullForNonFiniteNumbers) {
  EXPECT_EQ(json_text(giro_yaw_json({359.5, 0.25, true}, 1234.5)),
            R"({"m":true,"qa":false,"t":1234.5,"v":0.25,"y":359.5})");
  EXPECT_EQ(json_text(giro_yaw_json({std::numeric_limits<double>::quiet_NaN(), 0, false}, 8)),
            R"({"m":false,"qa":false,"t":8.0,"v":0.0,"y":null})");
  EXPECT_EQ(json_text(giro_yaw_end_json(16)), R"({"fim":true,"qa":false,"t":16.0})");
}

TEST(GiroOutput, MouseLookPausesOpenCloseAndAgeOut) {
  GiroState s;
  update_mouselook_pause(s, 100, false);
  update_mouselook_pause(s, 148, false);
  EXPECT_EQ(s.pause_start, 100);
  update_mouselook_pause(s, 196, true);
  EXPECT_FALSE(s.pause_start);
  ASSERT_EQ(s.pause_intervals.size(), 1u);
  EXPECT_EQ(s.pause_intervals[0].end, 196);
  update_mouselook_pause(s, 30'196, true);
  EXPECT_EQ(s.pause_intervals.size(), 1u);
  update_mouselook_pause(s, 30'197, true);
  EXPECT_TRUE(s.pause_intervals.empty());
}

TEST(GiroOutput, SavesOnlyChangesThatMatter) {
  const GiroCalibration saved{0.1, 20, 1, 90, true, true};
  const auto with = [&](auto change) {
    GiroCalibration c = saved;
    change(c);
    return c;
  };
  const struct {
    const char* name;
    GiroCalibration current;
    bool save;
  } cases[] = {
      {"unchanged", saved, false},
      {"k +1.9 %", with([](GiroCalibration& c) { c.k = 0.1 * 1.019; }), false},
      {"k -1.9 %", with([](GiroCalibration& c) { c.k = 0.1 * 0.981; }), false},
      {"k +2.1 %", with([](GiroCalibration& c) { c.k = 0.1 * 1.021; }), true},
      {"l", with([](GiroCalibration& c) { c.l = 25; }), true},
      {"tau", with([](GiroCalibration& c) { c.tau = 2; }), true},
      {"lm", with([](GiroCalibration& c) { c.lm = 100; }), true},
      {"anda", with([](GiroCalibration& c) { c.moving_good = false; }), true},
  };
  for (const auto& c : cases) EXPECT_EQ(calibration_worth_saving(c.current, saved), c.save) << c.name;
  // Nothing has been saved yet: any calibration is worth saving.
  EXPECT_TRUE(calibration_worth_saving(GiroCalibration{0.1, 0, 1, 90, true, false}, never_saved));

  GiroState s = calibrated(0.1, 20, true);
  EXPECT_FALSE(take_changed_calibration(s));
  s.dirty = true;
  EXPECT_EQ(take_changed_calibration(s), saved);
  EXPECT_FALSE(s.dirty);
}
