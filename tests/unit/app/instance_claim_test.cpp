// Claiming the instance as starts meet an update's hand-over: the old
// program lets go of the instance lock for the new version, and a start in
// between must leave it to that one, however the moments fall.

#include "app/startup/instance_claim.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds never{1'000'000'000};

// One start's surroundings on a clock of its own. The hand-over runs over
// [from, until); the new version (or the instance that runs) holds the lock
// from `held_from` on; before that the lock is free.
struct World {
  std::optional<milliseconds> handover_from, handover_until;
  bool handover_begins_at_take = false;  // the old program begins between the look and the take
  std::optional<milliseconds> held_from;
  bool no_lock_here = false;

  milliseconds now{0};
  bool ours = false;
  int let_gos = 0, notes = 0, settles = 0;

  bool in_progress() const {
    return handover_from && now >= *handover_from && now < handover_until.value_or(never);
  }
  InstanceClaimOps ops() {
    InstanceClaimOps o;
    o.take = [this] {
      if (no_lock_here) return InstanceClaim::unavailable;
      if (handover_begins_at_take && !handover_from) handover_from = now;  // and it let go at once
      if (ours) return InstanceClaim::ours;
      if (held_from && now >= *held_from) return InstanceClaim::elsewhere;
      ours = true;
      return InstanceClaim::ours;
    };
    o.let_go = [this] {
      ours = false;
      ++let_gos;
    };
    o.handover_in_progress = [this] { return in_progress(); };
    o.settle_left_over = [this] { ++settles; };
    o.note_wait = [this] { ++notes; };
    o.now = [this] { return now; };
    o.pause = [this](milliseconds ms) { now += ms; };
    return o;
  }
};

}  // namespace

TEST(InstanceClaim, TheLockDecidesOnceNoHandOverRuns) {
  const auto none = std::nullopt;
  const struct {
    const char* what;
    std::optional<milliseconds> handover_from, handover_until;
    bool begins_at_take;
    std::optional<milliseconds> held_from;
    bool no_lock_here;
    InstanceClaim claim;
    milliseconds done_at;
    int let_gos, settles;
  } cases[] = {
      {"no other instance", none, none, false, none, false, InstanceClaim::ours, 0ms, 0, 0},
      {"another instance runs", none, none, false, 0ms, false, InstanceClaim::elsewhere, 0ms, 0, 0},
      {"no lock can be had here", none, none, false, none, true, InstanceClaim::unavailable, 0ms, 0, 0},
      // The old program let go of the lock; the new version takes it at 500
      // ms and the hand-over settles at 2 s: this start hands over to it.
      {"hand-over running", 0ms, 2000ms, false, 500ms, false, InstanceClaim::elsewhere, 2000ms, 0, 1},
      // The failed hand-over put the old program back, holding the lock again.
      {"hand-over failing", 0ms, 20000ms, false, 20000ms, false, InstanceClaim::elsewhere, 20000ms, 0, 1},
      // No hand-over at the look; it begins and lets go of the lock before
      // the take: the lock taken is let go of again, and the new version gets it.
      {"hand-over begins between look and take", none, 1500ms, true, 300ms, false, InstanceClaim::elsewhere,
       1500ms, 1, 1},
      // A hand-over whose owner hangs holds no start for ever.
      {"hand-over that never settles", 0ms, none, false, none, false, InstanceClaim::ours, 40000ms, 0, 1},
  };
  for (const auto& c : cases) {
    World w;
    w.handover_from = c.handover_from;
    w.handover_until = c.handover_until;
    w.handover_begins_at_take = c.begins_at_take;
    w.held_from = c.held_from;
    w.no_lock_here = c.no_lock_here;
    const auto ops = w.ops();
    EXPECT_EQ(claim_instance(ops, 40s, 100ms), c.claim) << c.what;
    EXPECT_EQ(w.now, c.done_at) << c.what;
    EXPECT_EQ(w.ours, c.claim == InstanceClaim::ours) << c.what;
    EXPECT_EQ(w.let_gos, c.let_gos) << c.what;
    EXPECT_EQ(w.settles, c.settles) << c.what;
    EXPECT_EQ(w.notes, c.done_at > 0ms ? 1 : 0) << c.what;
  }
}
