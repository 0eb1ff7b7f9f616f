/*
 * Predicts the heading between fixes from a GiroState the caller has locked. giro_mode picks the
 * model, and giro_model_heading applies that model to the raw counts or lagged copies in the mouse
 * history. giro_estimate adds the decaying correction, and wrap_degrees maps the continuous result
 * into [0, 360). Nothing here writes the state.
 */
#include "live/heading/giro_model.hpp"

#include <algorithm>
#include <cmath>

int giro_mode(const GiroState& s, double t, bool mouselook) {
  // Any one of these gives mode 0: no fix, no standing calibration, low scale, mouse-look off, or
  // an open pause.
  if (!s.fix || !s.standing_calibrated || s.low_scale || !mouselook || s.pause_start) return 0;
  const GiroFix& fix = *s.fix;
  if (s.moved) {
    // A fix taken while moving uses the moving model for 400 ms, and only when that model is good;
    // later it falls back to the standing model.
    if (t - fix.time < 400) return s.moving_good ? 2 : 0;
    return 1;
  }
  // Standing: a turn larger than 3 degrees well after the fix means the
  // player started moving without a fix telling us so; predict nothing.
  const double x = t - std::max(3 * s.fix_period, 300.0);
  const double a = fix.time - s.l;
  if (x > a) {
    const auto counts = static_cast<double>(mouse_count_at(s, x) - mouse_count_at(s, a));
    if (std::abs(s.standing_scale * s.k * counts) > 3) return 0;
  }
  return 1;
}

double giro_model_heading(const GiroState& s, double t, bool mouselook) {
  if (!s.fix) return 0;
  const GiroFix& fix = *s.fix;
  switch (giro_mode(s, t, mouselook)) {
    case 1: {
      const auto counts = static_cast<double>(mouse_count_at(s, t) - mouse_count_at(s, fix.time - s.l));
      return fix.heading + s.standing_scale * s.k * counts;
    }
    case 2: {
      // With lm 90 and l 40, d is 50. At t = fix.time + 10 we get x = fix.time - 40, so 50 ms of
      // filtered motion past a already count.
      const double d = std::max(0.0, s.lm - s.l);
      const double a = fix.time - s.lm;
      const double x = std::max(t - d, a);
      const double turn =
          s.moving_scale * s.k * (mouse_filtered_at(s, x, s.tau) - mouse_filtered_at(s, a, s.tau));
      return fix.heading + std::clamp(turn, -8.0, 8.0);
    }
    default:
      return fix.heading;
  }
}

double giro_decayed_correction(const GiroState& s, double t) {
  // After 45 ms about 37 % (1/e) of the correction is left. A correction_time after t gives no
  // decay.
  return s.correction * std::exp(-std::max(0.0, t - s.correction_time) / 45);
}

std::optional<double> giro_estimate(const GiroState& s, double t, bool mouselook) {
  if (!s.fix) return std::nullopt;
  return giro_model_heading(s, t, mouselook) + giro_decayed_correction(s, t);
}

double wrap_degrees(double degrees) {
  // fmod keeps the dividend's sign, so -30 stays -30 here and becomes 330 below.
  double wrapped = std::fmod(degrees, 360.0);
  if (wrapped < 0) wrapped += 360;
  // A tiny negative angle plus 360 rounds to 360 itself, which is 0.
  return wrapped >= 360 ? 0 : wrapped;
}
