#pragma once
// One tick of the heading output: the estimate made smooth (a model change
// or a step against the mouse's own direction is absorbed by the
// correction), held for 40 ms after the last change, and the payload of
// "giro-yaw". Also the mouse-look pauses and the save check of the learned
// calibration. Pure: the caller holds lock_giro_state and gives the time.

#include <optional>

#include "common/json.hpp"
#include "live/heading/giro_state.hpp"

// An output of one tick: the heading wrapped into [0, 360), the turn rate in
// degrees per ms and whether the mouse is turning it now.
struct GiroOutput {
  double y = 0;
  double v = 0;
  bool m = false;
};

// {"m", "qa": false, "t", "v", "y"}; non-finite numbers come out as null.
Json giro_yaw_json(const GiroOutput& output, double t);
// {"fim": true, "qa": false, "t"}: the output has stopped.
Json giro_yaw_end_json(double t);

// Opens a pause when mouse-look went off, closes it when it came back, and
// forgets closed pauses that ended more than 30 s ago.
void update_mouselook_pause(GiroState& state, double now, bool active);

// Advances the output to `now`; nothing when this tick has no output.
std::optional<GiroOutput> giro_output_tick(GiroState& state, double now, bool mouselook);

// The calibration as it stands, when it changed since the last call
// (clears the dirty flag); nothing otherwise.
std::optional<GiroCalibration> take_changed_calibration(GiroState& state);

// What counts as saved before the first save: nothing matches it.
inline constexpr GiroCalibration never_saved{0, -1, 9, -1, false, false};

// Whether `current` differs enough from `saved` to rewrite the file: the
// gain by more than 2 %, anything else at all.
bool calibration_worth_saving(const GiroCalibration& current, const GiroCalibration& saved);
