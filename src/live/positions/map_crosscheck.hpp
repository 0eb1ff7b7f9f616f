#pragma once
// The coordinates the game prints on its map screen against what the
// network source believes. The text recognition leaves its reading in the
// slot below; the reading thread takes it at the start of a turn and either
// confirms the tracked position, re-locks the tracker on a network candidate
// that agrees with the map screen while the track does not, or reports the
// disagreement. Each report is made once per opening of the map screen.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "live/positions/coordinate_reading.hpp"
#include "live/positions/position_tracking.hpp"

namespace live {

inline constexpr std::size_t max_tab_slot_candidates = 64;

// The text recognition's last reading, handed over to the reading thread:
// store under the lock, then raise the flag; take by lowering the flag, then
// moving the list out under the lock.
class TabPositionSlot {
 public:
  void store(std::vector<TabPositionCandidate> pairs);
  std::vector<TabPositionCandidate> take();

 private:
  std::mutex lock_;
  std::vector<TabPositionCandidate> pairs_;
  std::atomic<bool> ready_{false};
};
TabPositionSlot& tab_position_slot();

// The one-shot report flags, re-armed when the map screen opens with fresh
// positions.
struct TabReportFlags {
  std::atomic<bool> confirmed{false};
  std::atomic<bool> diverged{false};
  void rearm() {
    confirmed.store(false);
    diverged.store(false);
  }
};
TabReportFlags& tab_report_flags();

enum class CrossCheckKind { nothing, confirmed, corrected, divergent };

struct CrossCheckDecision {
  CrossCheckKind kind = CrossCheckKind::nothing;
  double distance = 0;  // the distance the report carries
  // For a re-lock: the candidate and the time of its history entry.
  std::optional<PositionCandidate> relock_on;
  double relock_fix_s = 0;
  // Without a track before the re-lock the report is a confirmation.
  bool had_track = false;
};

// The decision for map pairs (first ↔ x = c2, second ↔ y = c1).
CrossCheckDecision decide_cross_check(const std::vector<TabPositionCandidate>& pairs,
                                      const std::deque<CandidateEntry>& history,
                                      const std::optional<PositionTracker::TrackPosition>& track, double now_s);

// What reporting touches.
struct CrossCheckReporter {
  std::function<void(std::string_view message)> log;                 // tag "app"
  std::function<void(std::string_view type, const Json& fields)> diag;  // diagnostics
};

// The log line and events for a decision, under the one-shot flags.
void report_cross_check(const CrossCheckDecision& decision, TabReportFlags& flags, const CrossCheckReporter& out);

// The whole step on the reading thread: takes a ready reading, decides,
// re-locks the tracker when that is the answer, reports.
void run_cross_check(TabPositionSlot& slot, PositionTracker& tracker, double now_s, TabReportFlags& flags,
                     const CrossCheckReporter& out);

}  // namespace live
