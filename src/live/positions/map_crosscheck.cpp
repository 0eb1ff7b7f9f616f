/*
 * Checks the coordinates read from the map screen against the network tracker. run_cross_check
 * takes a ready reading from the slot, and decide_cross_check compares its pairs with the tracked
 * position and with the newest three seconds of candidate history. When the answer is a
 * correction, the tracker is re-locked on the chosen candidate. report_cross_check then writes the
 * log line and diagnostics, with TabReportFlags keeping each kind of report to once until they are
 * re-armed. Distances stay in position units until reporting, which divides them by 100 for the
 * text and the "delta" field.
 */
#include "live/positions/map_crosscheck.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace live {
namespace {

// A pair matches when it is within this distance, and confirmations use it as their confidence
// scale: d = 500 gives 1 - 500/2500 = 0.8.
constexpr double match_limit = 2500;
constexpr double tie = 0.000001;
// Only history entries at most this many seconds older than now_s are searched for the nearest
// candidate.
constexpr double history_window_s = 3.0;

double distance_3d(const PositionCandidate& a, const PositionCandidate& b) {
  return std::sqrt((a.c1 - b.c1) * (a.c1 - b.c1) + (a.c2 - b.c2) * (a.c2 - b.c2) + (a.c3 - b.c3) * (a.c3 - b.c3));
}

// Plain decimal text: `decimals` digits after the point, no grouping.
std::string decimal(double v, int decimals) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals).ptr;
  std::string text(buffer, end);
  // Rounding a small negative value leaves a sign on zero, so the minus is dropped: decimal(-0.04,
  // 1) gives "-0.0", which becomes "0.0".
  if (text == "-0" || text == "-0.0") text.erase(0, 1);
  return text;
}

// How many entries are consistent with the best candidate, and over how long.
bool consistent_over_time(const std::deque<CandidateEntry>& history, const PositionCandidate& best) {
  // An entry fits when any of its candidates is within 0.3 of best's phase and within 125000 in
  // 3D. The scan covers the whole history, not just the three-second window. It needs 3 fitting
  // entries spanning at least 0.8 s: fits at 10.0, 10.5 and 10.9 give a count of 3 over 0.9 s,
  // which passes.
  std::size_t count = 0;
  double first = 0, last = 0;
  for (const CandidateEntry& entry : history) {
    const bool fits = std::ranges::any_of(entry.candidates, [&](const PositionCandidate& c) {
      return std::abs(phase_offset(c.phase, best.phase)) <= 0.3 && distance_3d(c, best) <= 125000;
    });
    if (!fits) continue;
    if (count == 0) first = entry.time_s;
    last = entry.time_s;
    ++count;
  }
  return count >= 3 && last - first >= 0.8;
}

}  // namespace

void TabPositionSlot::store(std::vector<TabPositionCandidate> pairs) {
  // The list is trimmed to 64 before the lock is taken.
  if (pairs.size() > max_tab_slot_candidates) pairs.resize(max_tab_slot_candidates);
  {
    std::lock_guard guard(lock_);
    pairs_ = std::move(pairs);
  }
  // The flag is raised only after the lock is released, so a taker that sees it finds the new list
  // already stored.
  ready_.store(true);
}

std::vector<TabPositionCandidate> TabPositionSlot::take() {
  // Lowering the flag first lets a reader with nothing new return without locking. A store landing
  // between the exchange and the lock is taken right away; the next take then returns an empty
  // list, which callers ignore.
  if (!ready_.exchange(false)) return {};
  std::lock_guard guard(lock_);
  return std::exchange(pairs_, {});
}

TabPositionSlot& tab_position_slot() {
  // One slot serves the whole program, built on first use.
  static TabPositionSlot slot;
  return slot;
}

TabReportFlags& tab_report_flags() {
  static TabReportFlags flags;
  return flags;
}

CrossCheckDecision decide_cross_check(const std::vector<TabPositionCandidate>& pairs,
                                      const std::deque<CandidateEntry>& history,
                                      const std::optional<PositionTracker::TrackPosition>& track, double now_s) {
  CrossCheckDecision out;
  if (pairs.empty()) return out;

  // The network candidate nearest to a map pair, newest entries first; a
  // tie goes to the later game clock.
  const PositionCandidate* best = nullptr;
  double best_d = 0, best_time = 0;
  // The walk goes newest first and stops at the first entry past the window, so it relies on
  // history being in time order.
  for (auto entry = history.rbegin(); entry != history.rend(); ++entry) {
    if (now_s - entry->time_s > history_window_s) break;
    for (const PositionCandidate& c : entry->candidates) {
      for (const TabPositionCandidate& p : pairs) {
        // Pairs are swapped against the candidate's axes (first with c2, second with c1), and
        // altitude is ignored.
        const double d = std::hypot(c.c2 - p.first, c.c1 - p.second);
        // Within 0.000001 the distances count as equal, and the candidate with the later game
        // clock wins.
        if (!best || d < best_d - tie || (std::abs(d - best_d) <= tie && c.game_clock > best->game_clock)) {
          best = &c;
          best_d = d;
          best_time = entry->time_s;
        }
      }
    }
  }

  std::optional<double> track_d;
  if (track) {
    for (const TabPositionCandidate& p : pairs) {
      const double d = std::hypot(track->c1 - p.second, track->c2 - p.first);
      if (!track_d || d < *track_d) track_d = d;
    }
  }

  // A track within the limit is confirmed, even when a network candidate is closer.
  if (track_d && *track_d <= match_limit) {
    out.kind = CrossCheckKind::confirmed;
    out.distance = *track_d;
    out.had_track = true;
    return out;
  }
  // A correction also needs the candidate to have held steady over time, so a single lucky reading
  // does not re-lock the tracker.
  if (best && best_d <= match_limit && consistent_over_time(history, *best)) {
    out.kind = CrossCheckKind::corrected;
    out.relock_on = *best;
    out.relock_fix_s = best_time;
    out.had_track = track_d.has_value();
    out.distance = track_d ? *track_d : best_d;
    return out;
  }
  // Divergence is only reported against an existing track. With no track and no steady candidate,
  // the decision is nothing.
  if (track_d) {
    out.kind = CrossCheckKind::divergent;
    out.distance = *track_d;
    out.had_track = true;
  }
  return out;
}

void report_cross_check(const CrossCheckDecision& decision, TabReportFlags& flags, const CrossCheckReporter& out) {
  const double d = decision.distance;
  auto leitura = [&](double confianca) {
    out.diag("leitura", Json{{"stat", "posicao"}, {"delta", d / 100}, {"confianca", confianca}, {"metodo", "tab"}});
  };
  auto confirm = [&] {
    // The exchange makes a confirmation report once until rearm.
    if (flags.confirmed.exchange(true)) return;
    leitura(std::clamp(1 - d / match_limit, 0.0, 1.0));
    out.log("posicao conferida: " + decimal(d / 100, 1) + " m");
  };
  switch (decision.kind) {
    case CrossCheckKind::nothing:
      return;
    case CrossCheckKind::confirmed:
      confirm();
      return;
    case CrossCheckKind::corrected: {
      if (!decision.had_track) {
        confirm();
        return;
      }
      // Example: d = 12345 rounds to 123, giving "posicao divergia 123 m: corrigida".
      const std::string text = "posicao divergia " + decimal(std::round(d / 100), 0) + " m: corrigida";
      leitura(1.0);
      out.diag("erro", Json{{"onde", "posicao.tab"}, {"msg", text}});
      out.log(text);
      // A correction is not gated by a flag, so each one is reported, but it silences later
      // confirmations.
      flags.confirmed.store(true);
      return;
    }
    case CrossCheckKind::divergent: {
      // Divergence is reported once until rearm.
      if (flags.diverged.exchange(true)) return;
      const std::string text = "posicao diverge " + decimal(std::round(d / 100), 0) + " m: sem correspondente";
      leitura(0.0);
      out.diag("erro", Json{{"onde", "posicao.tab"}, {"msg", text}});
      out.log(text);
      return;
    }
  }
}

void run_cross_check(TabPositionSlot& slot, PositionTracker& tracker, double now_s, TabReportFlags& flags,
                     const CrossCheckReporter& out) {
  const std::vector<TabPositionCandidate> pairs = slot.take();
  if (pairs.empty()) return;
  const CrossCheckDecision decision = decide_cross_check(pairs, tracker.history(), tracker.track(), now_s);
  // The tracker is re-locked before reporting, so the report follows the new state.
  if (decision.relock_on) tracker.relock(*decision.relock_on, decision.relock_fix_s, now_s);
  report_cross_check(decision, flags, out);
}

}  // namespace live
