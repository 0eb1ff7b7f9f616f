#include "live/heading/giro_heading_loop.hpp"

#include <chrono>
#include <thread>

#include "live/heading/giro_output.hpp"
#include "live/heading/heading_wake.hpp"

void HeadingLoop::test_mouselook(double now) {
  const bool front = io_.game_in_foreground && io_.game_in_foreground();
  const bool tab = io_.tab_visible && io_.tab_visible();
  // An undetermined cursor counts as hidden: mouse-look is not ruled out.
  const bool cursor = io_.cursor_shown && io_.cursor_shown() == CursorVisibility::shown;
  const bool active = front && !tab && !cursor;
  front_ = front;
  MOUSELOOK_ACTIVE = active;
  auto lock = lock_giro_state(slot_);
  if (GiroState* state = lock.state()) update_mouselook_pause(*state, now, active);
}

void HeadingLoop::save_check() {
  std::optional<GiroCalibration> changed;
  {
    auto lock = lock_giro_state(slot_);
    if (GiroState* state = lock.state()) changed = take_changed_calibration(*state);
  }
  if (!changed || !calibration_worth_saving(*changed, saved_)) return;
  if (const auto path = io_.file_path ? io_.file_path() : std::nullopt; path && io_.save) io_.save(*path, *changed);
  // A failed write is not retried until the calibration changes again.
  saved_ = *changed;
}

void HeadingLoop::tick(double now) {
  ++n_;
  if (n_ % 6 == 0 || test_next_) test_mouselook(now);
  test_next_ = false;

  std::optional<GiroOutput> output;
  bool present = false;
  {
    auto lock = lock_giro_state(slot_);
    if (GiroState* state = lock.state()) {
      present = true;
      output = giro_output_tick(*state, now, MOUSELOOK_ACTIVE.load());
    }
  }
  if (n_ % 1250 == 0) save_check();
  // Without a model there is nothing to end either; the memory of the last
  // tick's output waits for it.
  if (!present) return;
  if (output) {
    if (io_.emit) io_.emit(giro_yaw_json(*output, now), false);
  } else if (had_output_) {
    if (io_.emit) io_.emit(giro_yaw_end_json(now), true);
  }
  had_output_ = output.has_value();
}

bool HeadingLoop::may_rest() const { return !front_ && !MOUSELOOK_ACTIVE.load() && !had_output_; }

void HeadingLoop::before_rest() { save_check(); }

void run_heading_loop(HeadingLoopIo io) {
  const auto read_motion = io.read_motion;
  const auto hold_intake = io.hold_intake;
  HeadingLoop loop(std::move(io));
  HeadingWake& wake = heading_wake();
  if (hold_intake) hold_intake(true);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(heading_tick_ms));
    // The motion up to now joins the history before the tick looks at it.
    if (read_motion) read_motion();
    loop.tick(giro_clock_ms());
    if (!loop.may_rest()) continue;
    loop.before_rest();
    if (hold_intake) hold_intake(false);
    wake.rest(heading_longest_rest);
    if (hold_intake) hold_intake(true);
    loop.after_rest();
  }
}
