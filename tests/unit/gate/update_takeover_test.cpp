// The install's last step: the old program stays until the new one has taken
// the instance, and a new one that ends or stalls first is a failed update.

#include <gtest/gtest.h>

#include <vector>

#include "gate/update/takeover.hpp"

using namespace std::chrono_literals;

namespace {

// The new program, step by step: at each look it has ended (with the
// status), reported its set-up, or neither, and this program may be ending;
// after the script it runs on.
struct ScriptedStart final : TakeoverWatch {
  struct Look {
    std::optional<int> ended;
    bool proved = false;
    bool cut = false;
  };
  std::vector<Look> script;
  std::size_t at = 0;
  Look current;
  std::chrono::milliseconds waited{0};

  // Each step begins with the wait and moves to the next look.
  std::optional<int> wait_end(std::chrono::milliseconds ms) override {
    waited += ms;
    current = at < script.size() ? script[at] : Look{};
    ++at;
    return current.ended;
  }
  bool proved() override { return current.proved; }
  bool cut_short() override { return current.cut; }
};

}  // namespace

// Only the started program's own report counts: whoever else holds the
// instance meanwhile is not asked about at all.
TEST(UpdateTakeover, TheOldProgramStaysUntilTheNewOneReportsItsSetUp) {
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
      {"exits cleanly before reporting", {{0}}, Kind::Ended, 50ms, "saiu com o codigo 0"},
      {"reports its set-up", {{}, {}, {std::nullopt, true}}, Kind::TookOver, 150ms, nullptr},
      // Its end counts even when the report came in the same step.
      {"reports and dies", {{3, true}}, Kind::Ended, 50ms, "saiu com o codigo 3"},
      {"runs without reporting", {}, Kind::Stalled, 1000ms, "nao assumiu em 1 s"},
      {"this program is quit meanwhile", {{}, {std::nullopt, false, true}}, Kind::CutShort, 100ms,
       "o programa foi fechado durante a troca"},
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
