#pragma once
// The heading model's shared state: the recent horizontal mouse motion, the
// last position fix, the learned calibration and the output smoothing. The
// mouse thread writes the motion, the reading thread the fixes, the heading
// loop reads both; all of them through lock_giro_state, one short step at a
// time, taking no other lock meanwhile.
//
// Times are giro_clock_ms values; headings are continuous degrees (not
// wrapped) inside the state.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "live/heading/giro_file.hpp"

// Time constants of the three lagged copies of the mouse count, in ms.
inline constexpr std::array<double, 3> giro_filter_ms{1.0, 120.0, 220.0};

// How long the mouse history reaches back, in ms.
inline constexpr double giro_history_ms = 20'000;

// Milliseconds on a monotonic clock of the heading code's own; its origin is
// its first call (the set-up makes that call when it creates the state).
double giro_clock_ms();

// The player looks around with the mouse: the game is in front, its map
// screen is closed and the pointer is hidden. Written by the heading loop.
inline std::atomic<bool> MOUSELOOK_ACTIVE{false};

struct MouseSample {
  double time = 0;
  std::int64_t count = 0;        // the total count after this motion
  std::array<double, 3> f{};     // the lagged copies when the sample was made
};

// A first-in first-out list with random access that reuses its storage, so
// a motion at 1 kHz neither moves the history nor allocates.
class SampleRing {
 public:
  SampleRing() : slots_(4096) {}
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const MouseSample& operator[](std::size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
  MouseSample& back() { return slots_[(head_ + size_ - 1) % slots_.size()]; }
  const MouseSample& front() const { return slots_[head_]; }
  void push_back(const MouseSample& sample);
  void pop_front();

 private:
  std::vector<MouseSample> slots_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

// A mouse-look pause that has ended.
struct PauseInterval {
  double start = 0;
  double end = 0;
};

struct GiroFix {
  double time = 0;
  double heading = 0;  // continuous degrees
  double c1 = 0, c2 = 0, c3 = 0;
};

inline constexpr std::size_t heading_delay_steps = 31;  // candidate delays per record

// One pair of consecutive close fixes, the material the calibration learns
// from. The sums are the mouse counts between the two fixes with both ends
// shifted back by a candidate delay (raw: 5 ms steps; filtered: 10 ms steps).
struct HeadingRecord {
  double time = 0;       // the newer fix
  double interval = 0;   // between the two fixes, ms
  double turn = 0;       // heading change between them, degrees
  double predicted = 0;  // what the model that applied predicted, degrees
  std::array<float, heading_delay_steps> raw{};
  std::array<std::array<float, heading_delay_steps>, 3> filtered{};
  bool moved = false;    // the newer fix's position differs from the older's
};

inline constexpr std::size_t max_heading_records = 140;

struct GiroState {
  // Mouse.
  std::int64_t total_count = 0;
  std::array<double, 3> f{};
  double last_filter_update = 0;
  double last_motion = -1e9;
  SampleRing samples;
  // The count just before the oldest sample's motion. A time before the
  // history has this count, not the oldest sample's: after a still spell the
  // first burst of motion belongs after a fix that came before it.
  std::int64_t count_before_history = 0;

  // Mouse-look pauses.
  std::optional<double> pause_start;
  std::deque<PauseInterval> pause_intervals;

  // The last fix.
  std::optional<GiroFix> fix;
  bool moved = false;
  double unwrap_reference = 0;
  bool reference_valid = false;
  double fix_period = 100;

  // Calibration.
  double k = 0;
  double l = 0;
  std::uint32_t window_count = 0;
  double consistency = 0;
  std::uint32_t tau = 1;
  double lm = 90;
  double moving_score = 1.0;
  double standing_scale = 1.0;
  double moving_scale = 1.0;
  bool standing_calibrated = false;
  bool moving_good = false;
  bool low_scale = false;
  bool dirty = false;
  std::deque<HeadingRecord> records;

  // Output.
  double correction = 0;
  double correction_time = 0;
  double last_output = 0;
  double last_output_time = 0;
  double hold_until = -1e9;
  int last_mode = 0;
};

// A fresh state carrying a loaded calibration.
GiroState make_giro_state(const GiroCalibration& calibration);

// The model's slot and its lock; empty until the set-up fills it.
struct GiroSlot {
  std::mutex mutex;
  std::optional<GiroState> state;
};
// The program's one slot.
GiroSlot& giro_slot();

// Exclusive access to a slot until destroyed; state() is null while empty.
class GiroLock {
 public:
  explicit GiroLock(GiroSlot& slot) : guard_(slot.mutex), slot_(slot) {}
  GiroState* state() { return slot_.state ? &*slot_.state : nullptr; }
  std::optional<GiroState>& slot() { return slot_.state; }

 private:
  std::unique_lock<std::mutex> guard_;
  GiroSlot& slot_;
};
inline GiroLock lock_giro_state(GiroSlot& slot = giro_slot()) { return GiroLock(slot); }

// Adds a horizontal motion of dx counts at `now`: the lagged copies catch up
// with the count before it, then the motion joins the newest sample when
// that is under 1 ms old, else a new one; samples older than the history
// go. Without motion nothing is trimmed.
void record_motion(GiroState& state, std::int64_t dx, double now);

// Lookups over the history at time t.
// The newest sample at or before t; nothing when there is none.
std::optional<std::size_t> mouse_sample_index_at(const GiroState& state, double t);
// Its count; the count before the oldest sample's motion before the history;
// the total without one.
std::int64_t mouse_count_at(const GiroState& state, double t);
// Lagged copy i (0..2) brought forward from that sample to t; the oldest
// sample's copy before the history; the total without one.
double mouse_filtered_at(const GiroState& state, double t, std::size_t i);
