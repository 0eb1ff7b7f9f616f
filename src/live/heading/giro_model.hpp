#pragma once
// The heading predicted between two position fixes: the fix's heading plus
// the mouse counts since then times the learned gain, seen through one of
// two models.
//   mode 0: no prediction, the fix's heading as it is;
//   mode 1: standing model, the raw counts since the fix shifted by l;
//   mode 2: moving model, a lagged copy of the counts shifted by lm, for
//           400 ms after a fix taken while moving, never more than 8 degrees.
// `mouselook` is MOUSELOOK_ACTIVE as the caller read it.

#include <optional>

#include "live/heading/giro_state.hpp"

int giro_mode(const GiroState& state, double t, bool mouselook);

// The model's heading at t; 0 without a fix.
double giro_model_heading(const GiroState& state, double t, bool mouselook);

// The model plus the correction that keeps the output continuous, decaying
// with 45 ms; nothing without a fix.
std::optional<double> giro_estimate(const GiroState& state, double t, bool mouselook);

// The correction as it has decayed by t.
double giro_decayed_correction(const GiroState& state, double t);

// Degrees wrapped into [0, 360).
double wrap_degrees(double degrees);
