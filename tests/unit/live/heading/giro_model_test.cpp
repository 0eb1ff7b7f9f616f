#include "live/heading/giro_model.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "giro_fixtures.hpp"

using namespace giro_fixtures;

TEST(GiroModel, ModeFollowsTheFixTheCalibrationAndMouseLook) {
  // Fix at 1000; the mouse moved 10 counts (1 degree) around it.
  const auto base = [] {
    GiroState s = calibrated(0.1, 0, true);
    move_mouse(s, 990, 10, 1);
    set_fix(s, 1000, 90);
    return s;
  };
  const struct {
    const char* name;
    void (*change)(GiroState&);
    bool mouselook;
    double t;
    int mode;
  } cases[] = {
      {"standing", [](GiroState&) {}, true, 1100, 1},
      {"mouse-look off", [](GiroState&) {}, false, 1100, 0},
      {"no fix", [](GiroState& s) { s.fix.reset(); }, true, 1100, 0},
      {"not calibrated", [](GiroState& s) { s.standing_calibrated = false; }, true, 1100, 0},
      {"low scale", [](GiroState& s) { s.low_scale = true; }, true, 1100, 0},
      {"paused", [](GiroState& s) { s.pause_start = 1050; }, true, 1100, 0},
      {"moving, model good", [](GiroState& s) { s.moved = true; }, true, 1399, 2},
      {"moving, model not good",
       [](GiroState& s) {
         s.moved = true;
         s.moving_good = false;
       },
       true, 1399, 0},
      {"moving, from 400 ms on", [](GiroState& s) { s.moved = true; }, true, 1400, 1},
      // Standing, 44 counts (4.4 degrees) since the fix, and no fix for 300
      // ms after them: the player walks off without a fix saying so.
      {"standing, large turn long ago", [](GiroState& s) { move_mouse(s, 1010, 40, 1); }, true, 1400, 0},
      {"standing, large turn just now", [](GiroState& s) { move_mouse(s, 1010, 40, 1); }, true, 1300, 1},
      {"standing, small turn long ago", [](GiroState& s) { move_mouse(s, 1010, 20, 1); }, true, 1400, 1},
  };
  for (const auto& c : cases) {
    GiroState s = base();
    c.change(s);
    EXPECT_EQ(giro_mode(s, c.t, c.mouselook), c.mode) << c.name;
  }
}

TEST(GiroModel, StandingModelAddsTheCountsSinceTheDelayedFix) {
  GiroState s = calibrated(0.1, 20);
  move_mouse(s, 960, 10, 1, 1);  // 10 counts at 960..969, before T - l
  set_fix(s, 1000, 350);
  move_mouse(s, 1010, 30, 1, 1);  // 30 counts after the fix
  EXPECT_NEAR(giro_model_heading(s, 1005, true), 350, 1e-9);
  EXPECT_NEAR(giro_model_heading(s, 1100, true), 353, 1e-9);
  s.standing_scale = 0.5;
  EXPECT_NEAR(giro_model_heading(s, 1100, true), 351.5, 1e-9);
  // Mode 0 gives the fix's heading, continuous beyond 360.
  EXPECT_NEAR(giro_model_heading(s, 1100, false), 350, 1e-9);
  s.correction = 4;
  s.correction_time = 1100;
  EXPECT_NEAR(*giro_estimate(s, 1145, false), 350 + 4 * std::exp(-1.0), 1e-9);
  EXPECT_FALSE(giro_estimate(GiroState{}, 1145, true));
}

TEST(GiroModel, TheFirstBurstAfterAStillSpellCountsInFull) {
  // The fix came while the mouse was still; the turn then arrives in one
  // gathered burst of 12 counts followed by 28 more.
  GiroState s = calibrated(0.05, 0);
  set_fix(s, 1000, 90);
  record_motion(s, 12, 2000);
  move_mouse(s, 2010, 28, 1, 1);
  EXPECT_NEAR(giro_model_heading(s, 2100, true), 92, 1e-9);
}

TEST(GiroModel, MovingModelNeverTurnsMoreThanEightDegreesFromTheFix) {
  for (const std::int64_t dx : {50, -50}) {
    GiroState s = calibrated(0.1, 0, true, 0, 0);
    set_fix(s, 1000, 180, true);
    move_mouse(s, 1001, 100, dx);  // 500 degrees' worth of counts
    const double heading = giro_model_heading(s, 1300, true);
    EXPECT_EQ(giro_mode(s, 1300, true), 2);
    EXPECT_DOUBLE_EQ(heading, dx > 0 ? 188 : 172);
  }
  // A small turn goes through unclamped.
  GiroState s = calibrated(0.1, 0, true, 0, 0);
  set_fix(s, 1000, 180, true);
  move_mouse(s, 1001, 20, 1);
  EXPECT_NEAR(giro_model_heading(s, 1300, true), 182, 1e-6);
}

TEST(GiroModel, WrapsIntoZeroTo360) {
  EXPECT_EQ(wrap_degrees(370), 10);
  EXPECT_EQ(wrap_degrees(-90), 270);
  EXPECT_EQ(wrap_degrees(720), 0);
  // -1e-14 + 360 is 360.0 in doubles: it must read as 0, never 360.
  EXPECT_EQ(wrap_degrees(-1e-14), 0);
}
