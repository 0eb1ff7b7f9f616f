// Waiting for the instance that started this one, as two programs meet at an
// update: the old one lets go of the instance and waits for the new one to
// take it, so the new one must take it while it waits instead of waiting out
// its time for an end that comes only after.

#include "app/startup/predecessor_wait.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

// One predecessor on a clock of its own: it ends at `ends_at` and lets go of
// the instance at `lets_go_at` (never, without them); once taken, the
// instance stays ours.
struct Predecessor {
  Predecessor(std::optional<std::chrono::milliseconds> ends, std::optional<std::chrono::milliseconds> lets_go)
      : ends_at(ends), lets_go_at(lets_go) {}
  std::optional<std::chrono::milliseconds> ends_at;
  std::optional<std::chrono::milliseconds> lets_go_at;
  std::chrono::milliseconds now{0};
  std::optional<std::chrono::milliseconds> taken_at;
  std::vector<std::chrono::milliseconds> waits;

  PredecessorWaitOps ops() {
    return {[this](std::int32_t, std::chrono::milliseconds ms) {
              waits.push_back(ms);
              if (ends_at && now + ms >= *ends_at) {
                now = std::max(now, *ends_at);
                return true;
              }
              now += ms;
              return false;
            },
            [this] {
              if (!taken_at && lets_go_at && now >= *lets_go_at) taken_at = now;
              return taken_at.has_value();
            }};
  }
};

}  // namespace

TEST(PredecessorWait, TakesAnInstanceLetGoAndStillWaitsForTheEnd) {
  const std::int32_t one[] = {42};
  const struct {
    const char* what;
    std::optional<std::chrono::milliseconds> ends_at, lets_go_at;
    std::chrono::milliseconds done_at;
    std::optional<std::chrono::milliseconds> taken_at;
  } cases[] = {
      // An instance relaunching itself keeps the instance until its end.
      {"ends holding it", 300ms, std::nullopt, 300ms, std::nullopt},
      {"never ends", std::nullopt, std::nullopt, 8000ms, std::nullopt},
      // An update: the old program lets go, and ends once it sees it taken.
      {"lets go, then ends", 1000ms, 100ms, 1000ms, 100ms},
      {"lets go at once", 200ms, 0ms, 200ms, 50ms},
      {"lets go and stays", std::nullopt, 100ms, 8000ms, 100ms},
  };
  for (const auto& c : cases) {
    Predecessor p{c.ends_at, c.lets_go_at};
    wait_for_predecessors(one, p.ops());
    EXPECT_EQ(p.now, c.done_at) << c.what;
    EXPECT_EQ(p.taken_at, c.taken_at) << c.what;
    if (c.taken_at) {
      // Once taken, one wait for the end: no more looking every step.
      ASSERT_FALSE(p.waits.empty()) << c.what;
      EXPECT_EQ(p.waits.back(), 8000ms - *c.taken_at) << c.what;
    }
  }
}

TEST(PredecessorWait, EachPredecessorGetsItsOwnTime) {
  const std::int32_t two[] = {42, 43};
  Predecessor p{std::nullopt, std::nullopt};
  wait_for_predecessors(two, p.ops());
  EXPECT_EQ(p.now, 16000ms);
}
