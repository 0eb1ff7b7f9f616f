#pragma once
// What the heading model learns from position fixes. Every accepted
// position that carries a heading is a fix: its heading is unwrapped into a
// continuous angle, a correction keeps the output continuous across it, and
// each pair of consecutive fixes less than 400 ms apart becomes a
// HeadingRecord. From the records the model learns its gain k and the delay
// l of the standing model, the filter tau and delay lm of the moving model,
// and two scales that follow how well each model agreed lately.

#include <cstddef>
#include <deque>
#include <vector>

#include "live/heading/giro_state.hpp"

// Feeds one fix to the process-wide heading model: heading in degrees
// [0, 360), position c1, c2, c3 as the position tracking has them. Takes
// lock_giro_state itself (call it holding no other lock); does nothing
// before the set-up has created the model. Called once per emitted position.
void giro_feed_fix(double heading, double c1, double c2, double c3);

// The same step on a given state at `now`, with MOUSELOOK_ACTIVE as read.
// A fix with a value that is not finite is ignored.
void feed_fix(GiroState& state, double now, bool mouselook, double heading, double c1, double c2, double c3);

// Sum over the records of |turn - raw sum at delay index d x gain|.
double standing_fit_error(const std::vector<const HeadingRecord*>& records, std::size_t d, double gain);

// A record taken while moving whose raw sum at `index` times `gain` is half
// a degree or more.
bool is_moving_turn_record(double gain, std::size_t index, const HeadingRecord& record);

// The records passing is_moving_turn_record, in list order.
std::vector<const HeadingRecord*> collect_moving_turns(const std::deque<HeadingRecord>& records, double gain,
                                                       std::size_t index);
