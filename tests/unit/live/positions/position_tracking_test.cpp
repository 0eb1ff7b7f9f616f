/*
 * Drives PositionTracker.step with hand-made candidates and reads the accepted position it returns
 * and the tracker's state. Stream turns a time t in seconds into the wall time and a counter of
 * 1000 + 1000 t milliseconds. The cases pin down locking, following a drifting phase inside a
 * window and choosing among candidates. They also pin down taking a far jump, dropping the lock,
 * the rate, the excluded spot, the heading decode and history bounds.
 */
#include "live/positions/position_tracking.hpp"
#include "payload_bits.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using live::PositionTracker;
using Bytes = std::vector<std::uint8_t>;

// Only phase and place vary; width 20 at bit 100 puts the rotation at bit 167 for the heading
// test.
PositionCandidate cand(double phase, double c1 = 1000, double c2 = 2000, double c3 = 100, std::uint64_t bit = 100) {
  PositionCandidate c;
  c.bit_position = bit;
  c.width = 20;
  c.c1 = c1;
  c.c2 = c2;
  c.c3 = c3;
  c.phase = phase;
  return c;
}

struct Stream {
  PositionTracker tracker;
  std::uint32_t ms = 1000;

  std::optional<live::AcceptedPosition> at(double t, std::vector<PositionCandidate> cs, const Bytes& payload = {}) {
    // The counter follows t, so t = 1.2 gives 2200 ms.
    ms = static_cast<std::uint32_t>(1000 + t * 1000);
    return tracker.step(cs, payload, t, ms);
  }
  // Locked and tracking at (1000, 2000, 100), phase 10.1, last accepted at t = 1.2.
  void lock() {
    for (const double t : {0.0, 0.4, 0.8}) ASSERT_FALSE(at(t, {cand(10.1)}));
    ASSERT_TRUE(at(1.2, {cand(10.1)}));
  }
};

// Sightings at 0, 0.4, 0.8 and 1.2 span 1.2 s and lock; three over 1.5 s never lock; four inside
// 0.9 s wait for a fifth at 1.0 that makes the span 1 s.
TEST(PositionTracking, LocksOnTheFourthSightingSpreadOverASecond) {
  Stream spread;
  spread.lock();
  EXPECT_TRUE(spread.tracker.locked());
  EXPECT_DOUBLE_EQ(spread.tracker.lock_phase(), 10.1);

  Stream three;  // three sightings never lock
  for (const double t : {0.0, 0.5, 1.5}) EXPECT_FALSE(three.at(t, {cand(10.1)}));
  EXPECT_FALSE(three.tracker.locked());

  Stream tight;  // four within 0.9 s wait for a fifth that widens the spread to 1 s
  for (const double t : {0.0, 0.3, 0.6, 0.9}) EXPECT_FALSE(tight.at(t, {cand(10.1)}));
  EXPECT_TRUE(tight.at(1.0, {cand(10.1)}));
}

// The 0.2 s offset moves the lock phase by 5 %, to 10.11; from there the window accepts 0.59 s off
// and rejects 0.61 s off on either side.
TEST(PositionTracking, FollowsADriftingPhaseButNeverTakesACandidateOutsideTheWindow) {
  Stream run;
  run.lock();
  ASSERT_TRUE(run.at(1.3, {cand(10.3)}));  // 5 % of the 0.2 s offset
  EXPECT_NEAR(run.tracker.lock_phase(), 10.11, 1e-9);
  EXPECT_FALSE(run.at(1.4, {cand(10.11 + 0.61)}));  // same place, 0.61 s off
  EXPECT_FALSE(run.at(1.5, {cand(10.11 - 0.61)}));
  EXPECT_TRUE(run.at(1.6, {cand(10.11 + 0.59)}));
}

// Offsets from 10.1 are 0, -0.1 and -0.1; a most negative one wins, and of the two tied, bit 60
// beats bit 40, giving c1 1003.
TEST(PositionTracking, ChoiceTakesTheMostNegativeOffsetAndOnATieTheLaterBit) {
  Stream run;
  run.lock();
  auto got = run.at(1.3, {cand(10.1, 1001, 2000, 100, 50), cand(10.0, 1002, 2000, 100, 40),
                          cand(10.0, 1003, 2000, 100, 60)});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->candidate.c1, 1003);
}

// Far sightings at 1.3, 1.5 and 1.8: the third is 0.5 s after the first and is taken. In the
// second run the 20 km sighting at 1.5 breaks the count, so 1.8 starts anew and 2.4, the third and
// 0.6 s later, is taken.
TEST(PositionTracking, ATeleportIsTakenOnTheThirdSightingHalfASecondAfterTheFirst) {
  const double far = 1000 + 1'000'000;  // 10 km away
  Stream run;
  run.lock();
  EXPECT_FALSE(run.at(1.3, {cand(10.1, far)}));
  EXPECT_FALSE(run.at(1.5, {cand(10.1, far)}));
  auto got = run.at(1.8, {cand(10.1, far)});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->candidate.c1, far);

  Stream interrupted;  // a sighting 20 km away in between starts the count again
  interrupted.lock();
  EXPECT_FALSE(interrupted.at(1.3, {cand(10.1, far)}));
  EXPECT_FALSE(interrupted.at(1.4, {cand(10.1, far)}));
  EXPECT_FALSE(interrupted.at(1.5, {cand(10.1, far + 1'000'000)}));
  EXPECT_FALSE(interrupted.at(1.8, {cand(10.1, far)}));
  EXPECT_FALSE(interrupted.at(2.0, {cand(10.1, far)}));
  EXPECT_TRUE(interrupted.at(2.4, {cand(10.1, far)}));
}

TEST(PositionTracking, LockIsDroppedAfterTwoSecondsOnlyByAPayloadWithCandidates) {
  Stream run;
  run.lock();
  EXPECT_FALSE(run.at(3.3, {}));  // 2.1 s later, no candidates: kept
  EXPECT_TRUE(run.tracker.locked());
  EXPECT_FALSE(run.at(3.31, {cand(50.0)}));
  EXPECT_FALSE(run.tracker.locked());
  EXPECT_EQ(run.tracker.phase_history_size(), 0u);
}

// Positions at 1.2 to 2.1 give ten within 2000 ms, so 10 / 2 = 5 Hz. At the excluded spot the
// position is accepted but flagged, and since nothing went out, first_emission waits for the next
// one 31 away in c2.
TEST(PositionTracking, RateFirstEmissionAndExcludedSpot) {
  Stream run;
  run.lock();  // the first accepted position, at 1.2 s
  std::optional<live::AcceptedPosition> last;
  for (int i = 1; i < 10; ++i) {
    last = run.at(1.2 + i * 0.1, {cand(10.1)});
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->first_emission);
  }
  EXPECT_DOUBLE_EQ(last->hz, 5.0);  // ten positions in the last 2000 ms

  Stream spot;
  for (const double t : {0.0, 0.4, 0.8}) spot.at(t, {cand(10.1, 10245.46, 5952.77)});
  auto excluded = spot.at(1.2, {cand(10.1, 10245.46, 5952.77)});
  ASSERT_TRUE(excluded);
  EXPECT_TRUE(excluded->excluded);
  EXPECT_FALSE(excluded->first_emission);  // nothing was sent yet
  auto next = spot.at(1.3, {cand(10.1, 10245.46, 5952.77 + 31)});
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->excluded);
  EXPECT_TRUE(next->first_emission);
  // 29.9 off on both axes is still inside, about 42.3 away in a straight line, while 30 off on one
  // axis is outside.
  EXPECT_TRUE(live::at_excluded_spot(10245.46 + 29.9, 5952.77 - 29.9));
  EXPECT_FALSE(live::at_excluded_spot(10275.46, 5952.77));
  EXPECT_FALSE(live::at_excluded_spot(10245.46, 5922.77));
}

TEST(PositionTracking, HeadingIsTheSecondPartAndATruncatedRotationKeepsThePreviousOne) {
  // Parts from bit 0: flag 0; flag 1 + 16384 (90 degrees); flag 1 + 32768.
  Bytes full;
  put_bits(full, 1, 1, 1);
  put_bits(full, 2, 16384, 16);
  put_bits(full, 18, 1, 1);
  put_bits(full, 19, 32768, 16);
  EXPECT_EQ(live::decode_heading(full, 0), 90.0);
  // Four bytes are 32 bits, but the third part needs bits 18 to 34.
  EXPECT_FALSE(live::decode_heading(Bytes(full.begin(), full.begin() + 4), 0));  // third part cut
  Bytes second_clear(5, 0);
  EXPECT_EQ(live::decode_heading(second_clear, 0), 0.0);  // three clear flags
  EXPECT_FALSE(live::decode_heading(Bytes{}, 0));

  Stream run;
  Bytes payload(13, 0);  // the rotation of a 20-bit vector at bit 100 starts at bit 167
  // 100 + 7 + 3 × 20 = 167: the first flag at 167 stays clear, the second flag is at 168 and its
  // value starts at 169.
  put_bits(payload, 168, 1, 1);
  put_bits(payload, 169, 16384, 16);
  for (const double t : {0.0, 0.4, 0.8}) run.at(t, {cand(10.1)}, payload);
  // Twenty-one zero bytes give the first accepted position a heading of 0.
  auto first = run.at(1.2, {cand(10.1)}, Bytes(payload.size() + 8, 0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->heading, 0.0);
  // 26 bytes reach past the third flag at bit 185, which is clear, so the heading reads 90.
  payload.resize(26);
  ASSERT_EQ(run.at(1.3, {cand(10.1)}, payload)->heading, 90.0);
  payload.resize(22);  // cut inside the third part
  // This cut rotation cannot be read, so the previous 90 is kept.
  ASSERT_EQ(run.at(1.4, {cand(10.1)}, payload)->heading, 90.0);
}

// One history entry per step; the jump to 1010 drops entries more than 3 s old, and stepping back
// to 500 leaves only the new entry.
TEST(PositionTracking, HistoriesStayBoundedWhenTheClockStepsBack) {
  Stream run;
  for (int i = 0; i < 30; ++i) run.at(1000 + i * 0.1, {cand(10.1), cand(77.0)});
  EXPECT_EQ(run.tracker.history().size(), 30u);
  run.at(1010.0, {cand(10.1)});  // 3 s window: older entries leave
  EXPECT_LE(run.tracker.history().size(), 30u);
  run.at(500.0, {cand(10.1)});  // the wall clock was set back
  EXPECT_EQ(run.tracker.history().size(), 1u);
}

}  // namespace
