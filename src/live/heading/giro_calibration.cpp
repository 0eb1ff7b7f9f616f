#include "live/heading/giro_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "live/heading/giro_model.hpp"
#include "live/heading/heading_wake.hpp"
#include "live/heading/raw_mouse.hpp"

namespace {

// A pair overlaps a mouse-look pause, counting 300 ms before the older fix:
// the turn between them may not have come from the mouse.
bool mouselook_was_off(const GiroState& s, double now, double older) {
  if (s.pause_start && *s.pause_start <= now) return true;
  return std::any_of(s.pause_intervals.begin(), s.pause_intervals.end(),
                     [&](const PauseInterval& p) { return p.start <= now && p.end >= older - 300; });
}

HeadingRecord make_record(const GiroState& s, double now, double older, double turn, bool moved) {
  HeadingRecord r;
  r.time = now;
  r.interval = now - older;
  r.turn = turn;
  const double counts =
      moved ? mouse_filtered_at(s, now - s.lm, s.tau) - mouse_filtered_at(s, older - s.lm, s.tau)
            : static_cast<double>(mouse_count_at(s, now - s.l) - mouse_count_at(s, older - s.l));
  r.predicted = s.k * counts;
  for (std::size_t d = 0; d < heading_delay_steps; ++d) {
    const double shift = 5.0 * static_cast<double>(d);
    r.raw[d] = static_cast<float>(mouse_count_at(s, now - shift) - mouse_count_at(s, older - shift));
  }
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t d = 0; d < heading_delay_steps; ++d) {
      const double shift = 10.0 * static_cast<double>(d);
      r.filtered[i][d] = static_cast<float>(mouse_filtered_at(s, now - shift, i) - mouse_filtered_at(s, older - shift, i));
    }
  }
  r.moved = moved;
  return r;
}

struct StandingFit {
  double gain = 0;
  std::size_t delay = 0;
  double error = 0;
  std::uint32_t windows = 0;
  double agreeing = 0;  // fraction of the windows
};

// The weighted lower median of turn / raw sum over the records whose raw sum
// is 3 counts or more; nothing with fewer than 6 of them.
std::optional<double> median_gain(const std::vector<const HeadingRecord*>& records, std::size_t d) {
  std::vector<std::pair<double, double>> pairs;  // ratio, weight
  pairs.reserve(records.size());
  double total = 0;
  for (const HeadingRecord* r : records) {
    const double sum = r->raw[d];
    if (std::abs(sum) < 3.0) continue;
    pairs.emplace_back(r->turn / sum, std::abs(sum));
    total += std::abs(sum);
  }
  if (pairs.size() < 6) return std::nullopt;
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  double running = 0;
  for (const auto& [ratio, weight] : pairs) {
    running += weight;
    if (running >= total / 2) return ratio;
  }
  return pairs.back().first;
}

// Windows of 250 ms or more of consecutive records: how many predicted a
// turn of a degree or more, and how many of those agreed with the fixes.
std::pair<std::uint32_t, std::uint32_t> count_windows(const std::vector<const HeadingRecord*>& records,
                                                      std::size_t d, double gain) {
  std::uint32_t windows = 0, agreeing = 0;
  double turn = 0, predicted = 0, interval = 0;
  for (const HeadingRecord* r : records) {
    turn += r->turn;
    predicted += r->raw[d] * gain;
    interval += r->interval;
    if (interval < 250) continue;
    if (std::abs(predicted) >= 1.0) {
      ++windows;
      const double allowed = std::max(0.25 * std::max(std::abs(turn), std::abs(predicted)), 1.0);
      if (std::abs(turn - predicted) <= allowed) ++agreeing;
    }
    turn = predicted = interval = 0;
  }
  return {windows, agreeing};
}

void calibrate_standing(GiroState& s) {
  std::vector<const HeadingRecord*> standing;
  for (const HeadingRecord& r : s.records) {
    if (!r.moved) standing.push_back(&r);
  }
  if (standing.size() < 8) return;

  std::optional<StandingFit> best;
  for (std::size_t d = 0; d < heading_delay_steps; ++d) {
    const auto gain = median_gain(standing, d);
    if (!gain) continue;
    const double error = standing_fit_error(standing, d, *gain);
    if (best && !(error < best->error)) continue;
    const auto [windows, agreeing] = count_windows(standing, d, *gain);
    best = StandingFit{*gain, d, error, windows, windows ? static_cast<double>(agreeing) / windows : 0.0};
  }
  if (!best) return;

  s.window_count = best->windows;
  s.consistency = best->agreeing;
  const double delay = 5.0 * static_cast<double>(best->delay);
  if (s.consistency >= 0.7 && s.window_count >= 8 && std::abs(best->gain) > 0.00001) {
    s.k = best->gain;
    s.l = delay;
    s.standing_calibrated = true;
    s.dirty = true;
  } else if (!s.standing_calibrated) {
    // Provisional until the fit is good enough; no output meanwhile.
    s.k = best->gain;
    s.l = delay;
  }
}

void calibrate_moving(GiroState& s) {
  const auto turns = collect_moving_turns(s.records, s.k, 11);
  double total_turn = 0;
  for (const HeadingRecord* r : turns) total_turn += std::abs(r->turn);
  if (turns.size() < 15 || total_turn < 1.0) return;

  double best_error = 0;
  std::size_t best_i = 0, best_d = 0;
  bool first = true;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t d = 0; d < heading_delay_steps; ++d) {
      double error = 0;
      for (const HeadingRecord* r : turns) error += std::abs(r->turn - r->filtered[i][d] * s.k);
      if (first || error < best_error) {
        best_error = error;
        best_i = i;
        best_d = d;
        first = false;
      }
    }
  }
  s.moving_score = best_error / total_turn;
  s.tau = static_cast<std::uint32_t>(best_i);
  s.lm = 10.0 * static_cast<double>(best_d);
  if (s.moving_score < 0.8) {
    s.moving_good = true;
    s.dirty = true;
  } else if (s.moving_score > 0.9) {
    s.moving_good = false;
  }
}

// Follows how well the model of this pair's kind agreed over the last 450 ms.
void update_scale(GiroState& s, double now, bool moved) {
  double turn = 0, predicted = 0;
  for (auto it = s.records.rbegin(); it != s.records.rend() && now - it->time <= 450; ++it) {
    if (it->moved != moved) continue;
    turn += it->turn;
    predicted += it->predicted;
  }
  double& scale = moved ? s.moving_scale : s.standing_scale;
  if (std::abs(predicted) >= 4.0 && std::abs(predicted) >= 0.5 * std::abs(turn)) {
    scale = 0.6 * std::clamp(turn / predicted, 0.0, 1.3) + 0.4 * scale;
  }
  s.low_scale = scale < 0.15;
}

void calibrate(GiroState& s, double now, double older, double turn, bool moved) {
  s.records.push_back(make_record(s, now, older, turn, moved));
  while (s.records.size() > max_heading_records) s.records.pop_front();
  calibrate_standing(s);
  if (s.standing_calibrated) calibrate_moving(s);
  update_scale(s, now, moved);
}

}  // namespace

double standing_fit_error(const std::vector<const HeadingRecord*>& records, std::size_t d, double gain) {
  double error = 0;
  for (const HeadingRecord* r : records) error += std::abs(r->turn - r->raw[d] * gain);
  return error;
}

bool is_moving_turn_record(double gain, std::size_t index, const HeadingRecord& record) {
  return record.moved && std::abs(record.raw[index] * gain) >= 0.5;
}

std::vector<const HeadingRecord*> collect_moving_turns(const std::deque<HeadingRecord>& records, double gain,
                                                       std::size_t index) {
  std::vector<const HeadingRecord*> turns;
  for (const HeadingRecord& r : records) {
    if (is_moving_turn_record(gain, index, r)) turns.push_back(&r);
  }
  return turns;
}

void feed_fix(GiroState& s, double now, bool mouselook, double heading, double c1, double c2, double c3) {
  // A value that is not a number would stay in the continuous heading for good.
  if (!std::isfinite(heading) || !std::isfinite(c1) || !std::isfinite(c2) || !std::isfinite(c3)) return;
  // 1. Continuous heading: the shortest way round from the last fix.
  double u = heading;
  if (s.reference_valid) {
    const double b = wrap_degrees(heading - wrap_degrees(s.unwrap_reference));
    u = s.unwrap_reference + b - (b > 180 ? 360 : 0);
  }
  // 2. The same fix again changes nothing.
  if (s.fix && s.fix->heading == u && s.fix->c1 == c1 && s.fix->c2 == c2 && s.fix->c3 == c3) return;
  // 3. What the output showed just before this fix.
  const auto before = giro_estimate(s, now, mouselook);

  bool moved = false;
  if (s.fix) {
    const GiroFix older = *s.fix;
    moved = older.c1 != c1 || older.c2 != c2 || older.c3 != c3;
    const double dt = now - older.time;
    if (dt < 400) {
      s.fix_period = 0.85 * s.fix_period + 0.15 * dt;
      if (!mouselook_was_off(s, now, older.time)) calibrate(s, now, older.time, u - older.heading, moved);
    }
  }
  s.moved = moved;
  s.unwrap_reference = u;
  s.reference_valid = true;
  s.fix = GiroFix{now, u, c1, c2, c3};

  // 6. Carry the difference so the output does not jump, unless the model
  // was far off (then the fix is simply right).
  const double model = giro_model_heading(s, now, mouselook);
  s.correction = before ? *before - model : 0;
  if (std::abs(s.correction) > 30) s.correction = 0;
  s.correction_time = now;
}

void giro_feed_fix(double heading, double c1, double c2, double c3) {
  // The motion up to this fix joins the history first: the record compares
  // the counts up to the fix's time with the turn it reports.
  motion_intake().read_queued();
  {
    auto lock = lock_giro_state();
    GiroState* state = lock.state();
    if (!state) return;
    feed_fix(*state, giro_clock_ms(), MOUSELOOK_ACTIVE.load(), heading, c1, c2, c3);
  }
  // A fix moves the output even without mouse-look: a resting loop ticks again.
  heading_wake().wake();
}
