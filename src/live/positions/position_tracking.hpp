#pragma once
// Picks the player's own position out of the scan's candidates, payload by
// payload. Two facts carry it: the phase of the player's packets (game clock
// against wall clock, modulo 240 s) hardly moves, and the player cannot move
// faster than a bounded speed. So the tracker locks onto the phase that
// recurs most often, follows the candidate of that phase that stays near
// the last position, takes a distant position only after seeing it three
// times over at least half a second, and lets the lock go when nothing has
// fitted for more than 2 s.
//
// Pure: the caller gives the wall time (seconds) and the source's millisecond
// counter, and acts on what a step accepts.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "live/positions/position_scan.hpp"

namespace live {

// The candidates of recent payloads (those that had any), oldest first,
// covering the last 3 s.
struct CandidateEntry {
  double time_s = 0;
  std::vector<PositionCandidate> candidates;
};

struct AcceptedPosition {
  PositionCandidate candidate;
  std::optional<double> heading;  // degrees [0, 360): the last decoded one
  double hz = 0;                  // positions accepted in the last 2000 ms, halved
  bool excluded = false;          // at the excluded spot: tracked, counted, not sent
  bool first_emission = false;    // the first position this tracker sends
};

// The packed rotation behind a position vector: three parts from bit
// `start`, each a flag bit, followed by a 16-bit angle when the flag is set.
// The heading is the second part's angle (0 when its flag is clear); nothing
// when the payload ends first.
std::optional<double> decode_heading(std::span<const std::uint8_t> payload, std::uint64_t start);

// The signed phase offset of `phase` against `reference`, in (-120, 120].
double phase_offset(double phase, double reference);

// The excluded spot: |c2 - 5952.77| < 30 and |c1 - 10245.46| < 30.
bool at_excluded_spot(double c1, double c2);

class PositionTracker {
 public:
  // One payload's candidates (in scan order); the accepted position, if any.
  std::optional<AcceptedPosition> step(std::span<const PositionCandidate> candidates,
                                       std::span<const std::uint8_t> payload, double now_s, std::uint32_t now_ms);

  const std::deque<CandidateEntry>& history() const { return history_; }
  // The tracked position (c1, c2, c3), while a track is active.
  struct TrackPosition {
    double c1 = 0, c2 = 0, c3 = 0;
  };
  std::optional<TrackPosition> track() const {
    if (!track_active_) return std::nullopt;
    return TrackPosition{track_.c1, track_.c2, track_.c3};
  }
  // Locks onto `c`, seen at `fix_s`, as if it had just been accepted: an
  // outside reading (the map screen) vouched for it.
  void relock(const PositionCandidate& c, double fix_s, double now_s);
  bool locked() const { return locked_; }
  double lock_phase() const { return lock_phase_; }
  std::size_t phase_history_size() const { return phase_history_.size(); }

 private:
  struct Position {
    double c1 = 0, c2 = 0, c3 = 0;
  };
  struct PhaseEntry {
    double time_s;
    int bucket;
  };
  struct Pending {
    double first_s = 0;
    Position position;
    int count = 0;
  };

  bool try_lock(std::span<const PositionCandidate> candidates, double now_s);
  std::optional<AcceptedPosition> track(std::span<const PositionCandidate> candidates,
                                        std::span<const std::uint8_t> payload, double now_s, std::uint32_t now_ms);
  AcceptedPosition accept(const PositionCandidate& c, double offset, std::span<const std::uint8_t> payload,
                          double now_s, std::uint32_t now_ms);
  void reset_check(double now_s);

  std::deque<CandidateEntry> history_;
  bool locked_ = false;
  double lock_phase_ = 0;
  double last_accept_s_ = 0;
  bool track_active_ = false;
  double last_fix_s_ = 0;
  Position track_;
  std::optional<Pending> pending_;
  std::deque<PhaseEntry> phase_history_;
  std::optional<double> heading_;
  bool emitted_ = false;
  std::deque<std::uint32_t> rate_;
};

}  // namespace live
