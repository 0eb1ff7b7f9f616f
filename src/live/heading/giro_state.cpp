/*
 * Keeps the mouse side of the heading model: a private monotonic clock, a growable ring of
 * samples, and the running count with its three lagged copies. record_motion moves the lagged
 * copies forward, adds the motion and trims old history. The lookups binary-search the ring for
 * the newest sample at or before a time.
 */
#include "live/heading/giro_state.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

double giro_clock_ms() {
  using clock = std::chrono::steady_clock;
  // The origin is fixed by the first call; initialising a function-local static is thread-safe.
  static const clock::time_point origin = clock::now();
  return std::chrono::duration<double, std::milli>(clock::now() - origin).count();
}

void SampleRing::push_back(const MouseSample& sample) {
  // A full ring doubles (to at least 16 slots), copies its samples oldest first and restarts at
  // slot 0, so indices stay in time order.
  if (size_ == slots_.size()) {
    std::vector<MouseSample> grown(std::max<std::size_t>(slots_.size() * 2, 16));
    for (std::size_t i = 0; i < size_; ++i) grown[i] = (*this)[i];
    slots_ = std::move(grown);
    head_ = 0;
  }
  slots_[(head_ + size_) % slots_.size()] = sample;
  ++size_;
}

void SampleRing::pop_front() {
  // Popping an empty ring does nothing.
  if (size_ == 0) return;
  head_ = (head_ + 1) % slots_.size();
  --size_;
}

GiroState make_giro_state(const GiroCalibration& calibration) {
  GiroState state;
  state.k = calibration.k;
  state.l = calibration.l;
  state.tau = calibration.tau;
  state.lm = calibration.lm;
  state.standing_calibrated = calibration.standing_calibrated;
  state.moving_good = calibration.moving_good;
  return state;
}

GiroSlot& giro_slot() {
  static GiroSlot slot;
  return slot;
}

void record_motion(GiroState& state, std::int64_t dx, double now) {
  const double dt = std::max(0.0, now - state.last_filter_update);
  const auto before = static_cast<double>(state.total_count);
  for (std::size_t i = 0; i < 3; ++i) {
    // Each copy moves toward the count before this motion by 1 - e^(-dt/T); with T = 120 and dt =
    // 120 it closes about 63 % of the gap.
    state.f[i] += (1 - std::exp(-dt / giro_filter_ms[i])) * (before - state.f[i]);
  }
  state.last_filter_update = now;
  // An empty history takes the count before this motion as its baseline.
  if (state.samples.empty()) state.count_before_history = state.total_count;
  state.total_count += dx;
  state.last_motion = now;

  // Motions under 1 ms apart merge into the newest sample, which keeps the lagged copies stored
  // with its first motion.
  if (!state.samples.empty() && now - state.samples.back().time < 1) {
    state.samples.back().count = state.total_count;
  } else {
    state.samples.push_back({now, state.total_count, state.f});
  }
  // Trimming runs after the push, so the newest sample always stays.
  while (!state.samples.empty() && now - state.samples.front().time > giro_history_ms) {
    state.count_before_history = state.samples.front().count;
    state.samples.pop_front();
  }
}

std::optional<std::size_t> mouse_sample_index_at(const GiroState& state, double t) {
  const SampleRing& samples = state.samples;
  // First sample later than t, by binary search over the ring.
  std::size_t low = 0, high = samples.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (samples[mid].time <= t) low = mid + 1;
    else high = mid;
  }
  // A t before the oldest sample has no sample.
  if (low == 0) return std::nullopt;
  return low - 1;
}

std::int64_t mouse_count_at(const GiroState& state, double t) {
  if (state.samples.empty()) return state.total_count;
  const auto index = mouse_sample_index_at(state, t);
  return index ? state.samples[*index].count : state.count_before_history;
}

double mouse_filtered_at(const GiroState& state, double t, std::size_t i) {
  if (state.samples.empty()) return static_cast<double>(state.total_count);
  const auto index = mouse_sample_index_at(state, t);
  if (!index) return state.samples.front().f[i];
  const MouseSample& s = state.samples[*index];
  const auto count = static_cast<double>(s.count);
  // The lagged copy is carried from the sample's time to t as if the count stayed at the sample's.
  // Example: 20 counts behind with T = 120 and 120 ms later, it has closed about 12.6 of them.
  return s.f[i] + (1 - std::exp(-std::max(0.0, t - s.time) / giro_filter_ms[i])) * (count - s.f[i]);
}
