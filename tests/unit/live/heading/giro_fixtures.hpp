#pragma once
// Builders for heading-model states: a calibrated model, a fix, and mouse
// motion laid down at given times through the real intake step.

#include <cstdint>

#include "live/heading/giro_state.hpp"

namespace giro_fixtures {

// A model loaded from a calibration file with gain k and delay l.
inline GiroState calibrated(double k = 0.1, double l = 0, bool moving_good = false, std::uint32_t tau = 1,
                            double lm = 90) {
  return make_giro_state(GiroCalibration{k, l, tau, lm, true, moving_good});
}

// `steps` motions of dx counts, `every` ms apart, the first at `from`.
inline void move_mouse(GiroState& s, double from, int steps, std::int64_t dx, double every = 2) {
  for (int i = 0; i < steps; ++i) record_motion(s, dx, from + every * i);
}

// Sets the last fix directly (what a fed fix leaves behind).
inline void set_fix(GiroState& s, double time, double heading, bool moved = false) {
  s.fix = GiroFix{time, heading, 100, 200, 30};
  s.moved = moved;
  s.unwrap_reference = heading;
  s.reference_valid = true;
}

}  // namespace giro_fixtures
