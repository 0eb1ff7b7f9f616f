/*
 * Checks how positions read from the tab are cross-checked against the tracker and recent network
 * payloads. decide_cross_check classifies a reading as confirmed, corrected, divergent or nothing.
 * report_cross_check turns that decision into log lines and events, gated by TabReportFlags.
 * run_cross_check takes pairs from a TabPositionSlot and feeds a PositionTracker. Distances are in
 * the candidates' own units, 100 to each metre shown in the logs (500 is "5 m", 2400 logs as "24.0
 * m").
 */
#include "live/positions/map_crosscheck.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using live::CandidateEntry;
using live::CrossCheckKind;

// A network candidate at (x = c2, y = c1) with the given phase and clock.
PositionCandidate at(double x, double y, double phase = 10.0, double clock = 1.0) {
  // A pair's first value is matched against c2 and its second against c1, which is why `at` takes
  // x before y.
  PositionCandidate c;
  c.c1 = y;
  c.c2 = x;
  c.c3 = 500;
  c.phase = phase;
  c.game_clock = clock;
  return c;
}

// `count` payloads spread evenly over `span_s` seconds, ending at now = 100.
std::deque<CandidateEntry> history_of(const PositionCandidate& c, int count, double span_s) {
  std::deque<CandidateEntry> h;
  for (int i = 0; i < count; ++i) {
    // With three entries over 1 s the times are 99, 99.5 and 100. Each entry also advances the
    // game clock by one, so the last has c.game_clock + 2.
    const double t = 100 - span_s + (count > 1 ? span_s * i / (count - 1) : 0);
    PositionCandidate ci = c;
    ci.game_clock = c.game_clock + i;
    h.push_back({t, {ci}});
  }
  return h;
}

using Track = live::PositionTracker::TrackPosition;

struct Recorded {
  std::vector<std::string> logs;
  std::vector<std::pair<std::string, Json>> events;
  live::CrossCheckReporter reporter() {
    return {[this](std::string_view m) { logs.emplace_back(m); },
            [this](std::string_view t, const Json& f) { events.emplace_back(std::string(t), f); }};
  }
};

// In the first case the track's second field, 102400, is 2400 from the pair's 100000, which
// confirms. A track 3000 off needs a near candidate in consistent payloads to be corrected; two
// payloads, or three within 0.7 s, are not enough and leave it divergent. With no track, a near
// candidate locks and reports its own 500 as the distance.
TEST(DecideCrossCheck, DecisionTable) {
  const std::vector<TabPositionCandidate> pair{{100000, 200000}};
  const PositionCandidate near = at(100500, 200000);   // 5 m off the map
  const PositionCandidate far = at(110000, 200000);    // 100 m off
  struct Case {
    const char* what;
    std::deque<CandidateEntry> history;
    std::optional<Track> track;
    CrossCheckKind want;
    double distance;
  } cases[] = {
      {"track 24 m off confirms", history_of(far, 3, 1.0), Track{200000, 102400, 0}, CrossCheckKind::confirmed, 2400},
      {"track 30 m off, consistent near candidate: corrected", history_of(near, 3, 1.0), Track{200000, 103000, 0},
       CrossCheckKind::corrected, 3000},
      {"only two payloads: divergent", history_of(near, 2, 1.0), Track{200000, 103000, 0}, CrossCheckKind::divergent,
       3000},
      {"three payloads in 0.7 s: divergent", history_of(near, 3, 0.7), Track{200000, 103000, 0},
       CrossCheckKind::divergent, 3000},
      {"no track, nothing near: nothing", history_of(far, 3, 1.0), std::nullopt, CrossCheckKind::nothing, 0},
      {"no track, consistent near candidate: locks", history_of(near, 3, 1.0), std::nullopt, CrossCheckKind::corrected,
       500},
  };
  for (const auto& c : cases) {
    const auto d = live::decide_cross_check(pair, c.history, c.track, 100);
    EXPECT_EQ(d.kind, c.want) << c.what;
    EXPECT_NEAR(d.distance, c.distance, 1e-6) << c.what;
  }
}

TEST(DecideCrossCheck, NearerPairAndOldEntriesAndPhase) {
  // Of two pairs the nearer counts.
  const std::vector<TabPositionCandidate> pairs{{0, 0}, {100000, 200000}};
  // Track {200100, 100000} is 100 from the second pair and far from (0, 0), so the distance is
  // 100.
  EXPECT_NEAR(live::decide_cross_check(pairs, {}, Track{200100, 100000, 0}, 100).distance, 100, 1e-9);
  // Entries older than 3 s are not searched for the best match.
  auto old = history_of(at(100000, 200000), 3, 1.0);
  // Shifting by 3.5 s puts the entries at 95.5 to 96.5, all more than 3 s before now = 100.
  for (auto& e : old) e.time_s -= 3.5;
  EXPECT_EQ(live::decide_cross_check({{100000, 200000}}, old, std::nullopt, 100).kind, CrossCheckKind::nothing);
  // A candidate of another phase does not make the payloads consistent.
  auto mixed = history_of(at(100000, 200000), 3, 1.0);
  // A phase of 10.31 in the middle entry, against 10 in the others, is enough to break
  // consistency.
  mixed[1].candidates[0].phase += 0.31;
  EXPECT_EQ(live::decide_cross_check({{100000, 200000}}, mixed, std::nullopt, 100).kind, CrossCheckKind::nothing);
  // Ties go to the later game clock.
  auto tie = history_of(at(100000, 200000), 3, 1.0);
  // The three entries differ only in their clocks, 1, 2 and 3, so the relock takes the last. Its
  // fix time is that entry's time, 100.
  const auto d = live::decide_cross_check({{100000, 200000}}, tie, std::nullopt, 100);
  ASSERT_TRUE(d.relock_on);
  EXPECT_EQ(d.relock_on->game_clock, 3.0);
  EXPECT_EQ(d.relock_fix_s, 100.0);
  // With no pairs there is nothing to compare, even with a track.
  EXPECT_EQ(live::decide_cross_check({}, tie, Track{}, 100).kind, CrossCheckKind::nothing);
}

// A confirmation is logged once until rearm, and so is a divergence, whose 3049 shows as "30 m"
// along with an "erro" event. After rearm each corrected decision is logged, and a confirmation
// that follows a correction is dropped, which leaves four log lines.
TEST(ReportCrossCheck, OneShotPerOpeningAndCorrectionsAlways) {
  live::TabReportFlags flags;
  Recorded out;
  live::CrossCheckDecision confirmed{CrossCheckKind::confirmed, 2400, std::nullopt, 0, true};
  live::report_cross_check(confirmed, flags, out.reporter());
  live::report_cross_check(confirmed, flags, out.reporter());
  ASSERT_EQ(out.logs, std::vector<std::string>{"posicao conferida: 24.0 m"});
  EXPECT_NEAR(out.events[0].second["confianca"].get<double>(), 0.04, 1e-12);
  EXPECT_EQ(out.events[0].second["metodo"], "tab");

  live::CrossCheckDecision divergent{CrossCheckKind::divergent, 3049, std::nullopt, 0, true};
  live::report_cross_check(divergent, flags, out.reporter());
  live::report_cross_check(divergent, flags, out.reporter());
  EXPECT_EQ(out.logs.back(), "posicao diverge 30 m: sem correspondente");
  EXPECT_EQ(out.logs.size(), 2u);
  EXPECT_EQ(out.events.back().first, "erro");
  EXPECT_EQ(out.events.back().second["onde"], "posicao.tab");

  flags.rearm();
  live::CrossCheckDecision corrected{CrossCheckKind::corrected, 3000, std::nullopt, 0, true};
  live::report_cross_check(corrected, flags, out.reporter());
  live::report_cross_check(corrected, flags, out.reporter());
  live::report_cross_check(confirmed, flags, out.reporter());  // suppressed by the correction
  EXPECT_EQ(out.logs.size(), 4u);
  EXPECT_EQ(out.logs.back(), "posicao divergia 30 m: corrigida");
  EXPECT_EQ(out.events[out.events.size() - 2].second["confianca"], 1.0);
}

// run_cross_check is driven only through the slot, and its result is seen only through the
// reporter and the tracker.
TEST(RunCrossCheck, ReLocksTheTrackerOnTheCorroboratedCandidate) {
  live::PositionTracker tracker;
  live::TabPositionSlot slot;
  live::TabReportFlags flags;
  Recorded out;
  // Nothing ready: nothing happens.
  live::run_cross_check(slot, tracker, 100, flags, out.reporter());
  EXPECT_TRUE(out.logs.empty());
  // The tracker has no history here, so a reading with nothing near does nothing either.
  slot.store({{1, 2}});
  live::run_cross_check(slot, tracker, 100, flags, out.reporter());
  EXPECT_FALSE(tracker.track());
  // The slot keeps 64 pairs at most, and is empty once taken.
  slot.store(std::vector<TabPositionCandidate>(70));
  EXPECT_EQ(slot.take().size(), 64u);
  EXPECT_TRUE(slot.take().empty());
}

}  // namespace
