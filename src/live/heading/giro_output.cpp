/*
 * Turns the model's estimate into one tick of "giro-yaw" output. giro_output_tick reads the
 * estimate, the model heading and the mode. It absorbs a mode change, or a step against the
 * mouse's recent rate, into the correction, and renews a 40 ms hold while anything still moves. It
 * always records this tick's estimate as the last output but returns a value only inside the hold.
 * The pause and save-check helpers keep the rest of the state that the loop and the model read.
 */
#include "live/heading/giro_output.hpp"

#include <cmath>

#include "live/heading/giro_model.hpp"

namespace {

// JSON has no form for NaN or infinities, so those become null.
Json number_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// Gives -1, 0 or 1; NaN gives 0.
int sign(double value) { return (value > 0) - (value < 0); }

// The heading's change over the last 50 ms under the current model.
double recent_rate(const GiroState& s, double now, int mode) {
  if (mode == 1) {
    return s.standing_scale * s.k * static_cast<double>(mouse_count_at(s, now) - mouse_count_at(s, now - 50));
  }
  if (mode == 2) {
    // Uses the same shift as the moving model, so the rate matches what mode 2 outputs: the 50 ms
    // window ends at x, not at now.
    const double x = now - std::max(0.0, s.lm - s.l);
    return s.moving_scale * s.k * (mouse_filtered_at(s, x, s.tau) - mouse_filtered_at(s, x - 50, s.tau));
  }
  return 0;
}

// Keeps the output where it was and lets the correction carry the difference.
void absorb(GiroState& s, double& e, double mh, double now) {
  // The output stays at its last value, and correction_time restarts so the decay begins from now.
  // The output then drifts to the model only as the correction fades.
  e = s.last_output;
  s.correction = s.last_output - mh;
  s.correction_time = now;
}

}  // namespace

Json giro_yaw_json(const GiroOutput& output, double t) {
  return Json{{"y", number_or_null(output.y)},
              {"v", number_or_null(output.v)},
              {"m", output.m},
              {"t", number_or_null(t)},
              {"qa", false}};
}

Json giro_yaw_end_json(double t) { return Json{{"fim", true}, {"t", number_or_null(t)}, {"qa", false}}; }

void update_mouselook_pause(GiroState& s, double now, bool active) {
  // Opens a pause on going inactive and closes it on going active; a repeated state changes
  // nothing.
  if (active && s.pause_start) {
    s.pause_intervals.push_back({*s.pause_start, now});
    s.pause_start.reset();
  } else if (!active && !s.pause_start) {
    s.pause_start = now;
  }
  while (!s.pause_intervals.empty() && now - s.pause_intervals.front().end > 30'000) s.pause_intervals.pop_front();
}

std::optional<GiroOutput> giro_output_tick(GiroState& s, double now, bool mouselook) {
  const auto estimate = giro_estimate(s, now, mouselook);
  if (!estimate) return std::nullopt;
  double e = *estimate;
  const double mh = giro_model_heading(s, now, mouselook);
  const int mode = giro_mode(s, now, mouselook);

  // Only an output within the last 30 ms counts as continuing; after a longer gap a jump is let
  // through.
  const bool recent_output = now - s.last_output_time < 30;
  if (mode != s.last_mode && recent_output) absorb(s, e, mh, now);
  s.last_mode = mode;

  // Never step against the way the mouse is turning.
  const double r = recent_rate(s, now, mode);
  // Example: r = 0.2 while e = 100.5 and the last output was 101. The signs are -1 and 1, so e is
  // held at 101. last_output_time > 0 excludes the very first output.
  if (std::abs(r) > 0.05 && s.last_output_time > 0 && recent_output && e != s.last_output &&
      sign(e - s.last_output) != sign(r)) {
    absorb(s, e, mh, now);
  }

  // For mode 2 the window is 3 time constants, 360 ms for tau 1; otherwise it is 60 ms.
  const double window = mode == 2 ? 3 * giro_filter_ms[s.tau] : 60.0;
  const bool turning = mode != 0 && now - s.last_motion < window;
  const double reference = s.fix ? s.fix->heading : mh;
  // The hold is renewed while turning, while the model is more than 0.03° from the fix, or while
  // the correction still exceeds 0.03°.
  if (turning || std::abs(mh - reference) > 0.03 || std::abs(giro_decayed_correction(s, now)) > 0.03) {
    s.hold_until = now + 40;
  }

  // dt and previous are read before being overwritten. The stored output advances even on ticks
  // that return nothing, so the next tick compares against this estimate.
  const double dt = now - s.last_output_time;
  const double previous = s.last_output;
  s.last_output = e;
  s.last_output_time = now;

  if (now > s.hold_until || !s.standing_calibrated) return std::nullopt;
  GiroOutput output;
  output.y = wrap_degrees(e);
  // Degrees per ms, and only while turning after a gap under 40 ms: 0.4° over 8 ms gives 0.05.
  output.v = turning && dt > 0 && dt < 40 ? (e - previous) / dt : 0;
  output.m = turning;
  return output;
}

std::optional<GiroCalibration> take_changed_calibration(GiroState& s) {
  // Clearing dirty hands each change out once.
  if (!s.dirty) return std::nullopt;
  s.dirty = false;
  return GiroCalibration{s.k, s.l, s.tau, s.lm, s.standing_calibrated, s.moving_good};
}

bool calibration_worth_saving(const GiroCalibration& current, const GiroCalibration& saved) {
  // With k 0.5 the tolerance is 0.01, so 0.505 against a saved 0.5 is not rewritten.
  // standing_calibrated is not compared.
  return std::abs(current.k - saved.k) > 0.02 * std::abs(current.k) || current.l != saved.l ||
         current.tau != saved.tau || current.lm != saved.lm || current.moving_good != saved.moving_good;
}
