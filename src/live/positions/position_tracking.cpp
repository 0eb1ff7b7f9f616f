/*
 * Picks the player's own position out of each payload's candidates by the phase of the game clock
 * against wall time. While unlocked, try_lock gathers quarter-second phase buckets over a few
 * seconds and locks on the one seen most often across at least a second. While locked, track
 * accepts the candidate close in phase that is also within reach of the last fix, takes a distant
 * one only after repeated sightings, and drops the lock after two seconds without an accepted
 * position. accept nudges the lock phase, reads a heading after the vector and counts the accepted
 * rate.
 */
#include "live/positions/position_tracking.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace live {
namespace {

constexpr double history_seconds = 3.0;
constexpr double phase_history_seconds = 4.0;
constexpr double min_bucket_spread_s = 1.0;
constexpr std::size_t min_bucket_entries = 4;
constexpr double lock_window_s = 0.375;
constexpr double eligible_s = 0.6;
constexpr double reset_after_s = 2.0;
// A phase of 100.3 s falls in bucket floor(100.3 * 4) = 401.
constexpr int buckets = 960;  // quarter seconds of the 240 s cycle
constexpr double offset_tie = 0.000001;

// Maps any value into [0, 240): -1 gives 239 and 481 gives 1.
double wrap240(double v) { return std::fmod(std::fmod(v, 240.0) + 240.0, 240.0); }


// How far the player may have moved since t0: 400 m/s and 50 m, with the
// elapsed time floored at 20 ms.
double reach(double now_s, double t0) { return std::max(now_s - t0, 0.02) * 40000 + 5000; }

// Straight-line distance over all three components; P is any type with c1, c2 and c3.
template <typename P>
double distance(const PositionCandidate& c, const P& p) {
  return std::sqrt((c.c1 - p.c1) * (c.c1 - p.c1) + (c.c2 - p.c2) * (c.c2 - p.c2) + (c.c3 - p.c3) * (c.c3 - p.c3));
}

// The candidate pointer points into the span being scanned, so a Choice is only valid within one
// call of track.
struct Choice {
  const PositionCandidate* candidate = nullptr;
  double offset = 0;
};

// The most negative offset wins; offsets within 1e-6 of each other go to
// the larger bit position.
void consider(Choice& best, const PositionCandidate& c, double offset) {
  if (!best.candidate || offset < best.offset - offset_tie ||
      (std::abs(offset - best.offset) <= offset_tie && c.bit_position > best.candidate->bit_position)) {
    best = {&c, offset};
  }
}

// Keeps entries no older than `limit`. Entries are added in time order, so
// normally only the front ages out; when the newest entry is later than
// `now` the wall clock was set back, and every entry stamped after `now`
// goes too, so the lists stay bounded whatever the clock does.
template <typename Entries>
void trim(Entries& entries, double now_s, double limit) {
  if (!entries.empty() && entries.back().time_s > now_s) {
    std::erase_if(entries, [&](const auto& e) { return now_s - e.time_s > limit || e.time_s > now_s; });
    return;
  }
  while (!entries.empty() && now_s - entries.front().time_s > limit) entries.pop_front();
}

// Reads bit by bit, least significant first, with no bounds check; decode_heading checks that the
// bits fit before each call.
std::uint32_t read_bits(std::span<const std::uint8_t> payload, std::uint64_t at, unsigned count) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint64_t bit = at + i;
    value |= static_cast<std::uint32_t>((payload[bit / 8] >> (bit % 8)) & 1u) << i;
  }
  return value;
}

}  // namespace

// Signed offset from reference to phase around the 240 s cycle, kept within ±120: phase 239
// against reference 1 gives 238, then -2.
double phase_offset(double phase, double reference) {
  double d = std::fmod(phase - reference, 240.0);
  if (d > 120) d -= 240;
  else if (d < -120) d += 240;
  return d;
}

// Locks straight on c, taking its phase as the lock phase and its coordinates as the track at
// fix_s; the phase history and any pending sighting are dropped, and last_accept_s_ restarts the
// two-second reset timer from now_s.
void PositionTracker::relock(const PositionCandidate& c, double fix_s, double now_s) {
  locked_ = true;
  lock_phase_ = c.phase;
  last_accept_s_ = now_s;
  phase_history_.clear();
  pending_.reset();
  track_active_ = true;
  last_fix_s_ = fix_s;
  track_ = {c.c1, c.c2, c.c3};
}

// Three parts, each a presence bit optionally followed by a 16-bit angle; only the second is
// returned, 0 when absent. A raw 16384 gives 90 degrees. Running out of bits in any of the three
// parts, even the third, gives nothing.
std::optional<double> decode_heading(std::span<const std::uint8_t> payload, std::uint64_t start) {
  const std::uint64_t bits = static_cast<std::uint64_t>(payload.size()) * 8;
  std::uint64_t q = start;
  double second = 0;
  for (int part = 0; part < 3; ++part) {
    if (q + 1 > bits) return std::nullopt;
    double angle = 0;
    if (read_bits(payload, q, 1) != 0) {
      if (q + 17 > bits) return std::nullopt;
      angle = read_bits(payload, q + 1, 16) * 360.0 / 65536.0;
      q += 17;
    } else {
      q += 1;
    }
    if (part == 1) second = angle;
  }
  return second;
}

// True within 30 units on both axes of one fixed point; accept flags such positions excluded, and
// they never count as the first emission.
bool at_excluded_spot(double c1, double c2) {
  return std::abs(c2 - 5952.77) < 30 && std::abs(c1 - 10245.46) < 30;
}

std::optional<AcceptedPosition> PositionTracker::step(std::span<const PositionCandidate> candidates,
                                                      std::span<const std::uint8_t> payload, double now_s,
                                                      std::uint32_t now_ms) {
  // Trimmed on every payload, before the append, so a clock set back is
  // seen at the first payload after it.
  trim(history_, now_s, history_seconds);
  // Payloads without candidates add no history entry.
  if (!candidates.empty()) {
    history_.push_back({now_s, std::vector<PositionCandidate>(candidates.begin(), candidates.end())});
  }
  // try_lock runs even on an empty payload so the phase history keeps being trimmed; when it
  // locks, track runs on the same payload.
  if (!locked_ && !try_lock(candidates, now_s)) return std::nullopt;
  // A locked tracker does nothing with an empty payload, so reset_check is only reached on
  // payloads that hold candidates.
  if (candidates.empty()) return std::nullopt;
  return track(candidates, payload, now_s, now_ms);
}

bool PositionTracker::try_lock(std::span<const PositionCandidate> candidates, double now_s) {
  if (!candidates.empty()) {
    std::vector<int> marks;
    marks.reserve(candidates.size() * 3);
    for (const auto& c : candidates) {
      // Each candidate marks its bucket and both neighbours, wrapped around 960: phase 0.1 marks
      // 959, 0 and 1.
      const int b = static_cast<int>(std::floor(c.phase * 4));
      for (int near = b - 1; near <= b + 1; ++near) marks.push_back(((near % buckets) + buckets) % buckets);
    }
    std::sort(marks.begin(), marks.end());
    // Duplicates are removed so one payload counts each bucket at most once; four entries thus
    // mean four payloads.
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    trim(phase_history_, now_s, phase_history_seconds);
    for (const int b : marks) phase_history_.push_back({now_s, b});
  }
  trim(phase_history_, now_s, phase_history_seconds);
  if (candidates.empty()) return false;  // nothing to lock onto in this payload

  struct Tally {
    std::size_t count = 0;
    double earliest = 0, latest = 0;
  };
  std::unordered_map<int, Tally> tally;
  for (const auto& e : phase_history_) {
    auto [it, fresh] = tally.try_emplace(e.bucket, Tally{0, e.time_s, e.time_s});
    Tally& t = it->second;
    ++t.count;
    t.earliest = std::min(t.earliest, e.time_s);
    t.latest = std::max(t.latest, e.time_s);
  }
  std::optional<int> best;
  std::size_t best_count = 0;
  for (const auto& [bucket, t] : tally) {
    // A bucket seen only within one second cannot win, however often it was marked.
    if (t.latest - t.earliest < min_bucket_spread_s) continue;
    // Equal counts go to the lower bucket number, so the choice does not depend on the map's
    // order.
    if (!best || t.count > best_count || (t.count == best_count && bucket < *best)) {
      best = bucket;
      best_count = t.count;
    }
  }
  if (!best || best_count < min_bucket_entries) return false;

  // Bucket 401 has its centre at 401.5 * 0.25 = 100.375 s.
  const double centre = (*best + 0.5) * 0.25;
  std::optional<double> dmin;
  for (const auto& c : candidates) {
    const double d = phase_offset(c.phase, centre);
    // The most negative offset within 0.375 s of the centre is kept, matching consider's
    // preference.
    if (std::abs(d) <= lock_window_s && (!dmin || d < *dmin)) dmin = d;
  }
  if (!dmin) return false;

  locked_ = true;
  lock_phase_ = wrap240(centre + *dmin);
  last_accept_s_ = now_s;
  // With no active track, the next accept takes the best phase match wherever it is.
  track_active_ = false;
  pending_.reset();
  return true;
}

std::optional<AcceptedPosition> PositionTracker::track(std::span<const PositionCandidate> candidates,
                                                       std::span<const std::uint8_t> payload, double now_s,
                                                       std::uint32_t now_ms) {
  Choice eligible_best, near_best;
  for (const auto& c : candidates) {
    const double d = phase_offset(c.phase, lock_phase_);
    // Only candidates within 0.6 s of the lock phase are considered at all.
    if (std::abs(d) > eligible_s) continue;
    consider(eligible_best, c, d);
    if (track_active_ && distance(c, track_) <= reach(now_s, last_fix_s_)) consider(near_best, c, d);
  }

  if (!track_active_) {
    if (eligible_best.candidate) return accept(*eligible_best.candidate, eligible_best.offset, payload, now_s, now_ms);
    reset_check(now_s);
    return std::nullopt;
  }
  // A candidate both in phase and within reach of the last fix wins over any distant one.
  if (near_best.candidate) return accept(*near_best.candidate, near_best.offset, payload, now_s, now_ms);

  // A distant position: taken only once seen repeatedly.
  if (!eligible_best.candidate) {
    reset_check(now_s);
    return std::nullopt;
  }
  const PositionCandidate& chosen = *eligible_best.candidate;
  // The same distant position must be seen again within reach of its first sighting; with the
  // count starting at 1, it is accepted on the third sighting if that is at least 0.5 s after the
  // first.
  if (pending_ && distance(chosen, pending_->position) <= reach(now_s, pending_->first_s)) {
    ++pending_->count;
    pending_->position = {chosen.c1, chosen.c2, chosen.c3};
    if (pending_->count >= 3 && now_s - pending_->first_s >= 0.5) {
      return accept(chosen, eligible_best.offset, payload, now_s, now_ms);
    }
  } else {
    // A different distant position replaces the pending one and starts its count again.
    pending_ = Pending{now_s, {chosen.c1, chosen.c2, chosen.c3}, 1};
  }
  // Pending sightings do not count as accepts, so the lock can still be lost while one builds up.
  reset_check(now_s);
  return std::nullopt;
}

void PositionTracker::reset_check(double now_s) {
  // After more than 2 s without an accept the lock is dropped and phase history starts from
  // nothing.
  if (now_s - last_accept_s_ <= reset_after_s) return;
  locked_ = false;
  phase_history_.clear();
  pending_.reset();
}

AcceptedPosition PositionTracker::accept(const PositionCandidate& c, double offset,
                                         std::span<const std::uint8_t> payload, double now_s,
                                         std::uint32_t now_ms) {
  // The lock phase moves 5% of the way to the accepted offset: lock 100 with offset 0.2 becomes
  // 100.01.
  lock_phase_ = wrap240(lock_phase_ + 0.05 * offset);
  track_active_ = true;
  last_fix_s_ = now_s;
  track_ = {c.c1, c.c2, c.c3};
  last_accept_s_ = now_s;
  pending_.reset();

  // The heading starts right after the 7-bit header and three w-bit components; when it cannot be
  // read the previous heading is kept.
  if (const auto heading = decode_heading(payload, c.bit_position + 7 + 3 * std::uint64_t{c.width})) heading_ = heading;

  rate_.push_back(now_ms);
  while (!rate_.empty() && static_cast<std::uint32_t>(now_ms - rate_.front()) > 2000) rate_.pop_front();

  AcceptedPosition out{c, heading_, static_cast<double>(rate_.size()) * 0.5, at_excluded_spot(c.c1, c.c2), false};
  // Only the first non-excluded accept of this tracker is marked as first emission.
  if (!out.excluded && !emitted_) {
    emitted_ = true;
    out.first_emission = true;
  }
  return out;
}

}  // namespace live
