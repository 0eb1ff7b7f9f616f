// The install's last step: the old program stays until the new one has taken
// the instance, and a new one that ends or stalls first is a failed update.

#include <gtest/gtest.h>

#include <vector>

#include "gate/update/takeover.hpp"

using namespace std::chrono_literals;

namespace {

// The new program, step by step: at each look it has ended (with the
// status), taken the instance, or neither; after the script it runs on.
struct ScriptedStart final : TakeoverWatch {
  struct Look {
    std::optional<int> ended;
    bool taken = false;
  };
  std::vector<Look> script;
  std::size_t at = 0;
  std::chrono::milliseconds waited{0};

  std::optional<int> wait_end(std::chrono::milliseconds ms) override {
    waited += ms;
    return at < script.size() ? script[at].ended : std::nullopt;
  }
  bool instance_taken() override {
    const bool taken = at < script.size() && script[at].taken;
    ++at;
    return taken;
  }
};

}  // namespace

TEST(UpdateTakeover, TheOldProgramStaysUntilTheNewOneHoldsTheInstance) {
  using Kind = TakeoverOutcome::Kind;
  const struct {
    const char* what;
    std::vector<ScriptedStart::Look> script;
    Kind kind;
    std::chrono::milliseconds waited;
    const char* text;
  } cases[] = {
      {"exits at once", {{3}}, Kind::Ended, 50ms, "saiu com o codigo 3"},
      {"a missing library", {{}, {127}}, Kind::Ended, 100ms, "saiu com o codigo 127"},
      {"crashes", {{}, {}, {128 + 11}}, Kind::Ended, 150ms, "terminou pelo sinal 11"},
      {"exits cleanly before taking over", {{0}}, Kind::Ended, 50ms, "saiu com o codigo 0"},
      {"takes the instance", {{}, {}, {std::nullopt, true}}, Kind::TookOver, 150ms, nullptr},
      // Its end counts even when the instance was taken in the same step.
      {"takes the instance and dies", {{3, true}}, Kind::Ended, 50ms, "saiu com o codigo 3"},
      {"runs without taking it", {}, Kind::Stalled, 1000ms, "nao assumiu em 1 s"},
  };
  for (const auto& c : cases) {
    ScriptedStart start;
    start.script = c.script;
    const auto outcome = await_takeover(start, 1000ms, 50ms);
    EXPECT_EQ(outcome.kind, c.kind) << c.what;
    EXPECT_EQ(start.waited, c.waited) << c.what;
    if (c.text) {
      EXPECT_EQ(takeover_failure_text(outcome, 1000ms), c.text) << c.what;
    }
  }
}
