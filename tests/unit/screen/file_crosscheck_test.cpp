// The cross-check of live readings with the game's file: which sample is
// compared, the corrections kept, the diagnostics event, the log line and
// the reset.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/diag_record.hpp"
#include "live/screen/file_crosscheck.hpp"

namespace {

using live::IconState;

// Base time in milliseconds; every sample and anchor in these tests is placed relative to it.
constexpr std::uint64_t start_ms = 1'700'000'000'000;

// Installs itself as the diagnostics recorder for its lifetime and keeps each event's type and
// fields in order; the destructor uninstalls it, so each test case's instance is out of scope
// before the next one is made.
struct Recorded final : DiagRecorder {
  std::vector<std::pair<std::string, Json>> events;
  Recorded() { set_diag_recorder(this); }
  ~Recorded() override { set_diag_recorder(nullptr); }
  void record(std::string_view type, Json fields) override { events.emplace_back(type, std::move(fields)); }
};

TEST(FileCrosscheck, ComparesTheNearestPartialSampleWithin1499Ms) {
  struct Case {
    const char* name;
    std::vector<live::StatSample> samples;
    std::optional<float> correction;
  };
  // The file gives hunger 0.5: a partial 0.52 at 1499 ms gives 0.52 − 0.5 = 0.02, at 1500 ms
  // nothing; at equal distances of 300 ms the older 0.53 gives 0.03; and when the nearest sample,
  // 10 ms away, is full, nothing is compared even though a partial one lies within range.
  const std::vector<Case> cases = {
      {"1 499 ms before", {{start_ms - 1499, IconState::partial, 0.52f}}, 0.02f},
      {"1 500 ms away", {{start_ms - 1500, IconState::partial, 0.52f}}, std::nullopt},
      {"equal distances: the older", {{start_ms - 300, IconState::partial, 0.53f}, {start_ms + 300, IconState::partial, 0.56f}}, 0.03f},
      {"nearest is full", {{start_ms - 800, IconState::partial, 0.52f}, {start_ms - 10, IconState::full, 0.9f}}, std::nullopt},
  };
  for (const auto& c : cases) {
    Recorded diag;
    live::VivoStateSlot slot;
    slot.state.emplace();
    slot.state->models[live::hunger_icon].history.assign(c.samples.begin(), c.samples.end());
    // Hunger's file value is 0.5 and thirst's 0.7; the empty callback means no log line is wanted.
    live::crosscheck_with_file(slot, start_ms, 0.5f, 0.7f, {});
    const auto& hunger = slot.state->models[live::hunger_icon];
    ASSERT_EQ(hunger.corrections.size(), c.correction ? 1u : 0u) << c.name;
    if (c.correction) {
      EXPECT_NEAR(hunger.corrections.back(), *c.correction, 1e-6f) << c.name;
    }
    // Exactly one diagnostics event goes with each correction, and none when nothing is compared.
    EXPECT_EQ(diag.events.size(), c.correction ? 1u : 0u) << c.name;
    // The anchors are set in every case, thirst's too.
    ASSERT_TRUE(hunger.anchor);
    EXPECT_EQ(hunger.anchor->time, start_ms);
    EXPECT_FLOAT_EQ(slot.state->models[live::thirst_icon].anchor->value, 0.7f);
    EXPECT_FALSE(slot.state->models[live::stamina_icon].anchor) << "stamina has no file value";
  }
}

TEST(FileCrosscheck, KeepsSevenCorrectionsAndLogsLargeDeviations) {
  Recorded diag;
  live::VivoStateSlot slot;  // empty: the cross-check makes the state
  std::vector<std::string> lines;
  // Eight calls one minute apart; samples are pushed only once the state exists, so the first call
  // only makes it and each later call finds a 0.55 sample at exactly its own time against a file
  // value of 0.499.
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t at = start_ms + static_cast<std::uint64_t>(i) * 60'000;
    if (slot.state) slot.state->models[live::hunger_icon].history.push_back({at, IconState::partial, 0.55f});
    live::crosscheck_with_file(slot, at, 0.499f, 0.5f, [&](const std::string& l) { lines.push_back(l); });
  }
  const auto& corrections = slot.state->models[live::hunger_icon].corrections;
  EXPECT_EQ(corrections.size(), 7u) << "the eighth pushed the oldest out";
  ASSERT_FALSE(lines.empty());
  // The deviation 0.55 − 0.499 = 0.051 is printed as percentages, 55.0 and 49.9, with a signed gap
  // of +5.1 points.
  EXPECT_EQ(lines[0], "hunger: tela 55.0% x arquivo 49.9% (desvio +5.1)");
  ASSERT_FALSE(diag.events.empty());
  EXPECT_EQ(diag.events[0].first, "leitura");
  EXPECT_EQ(diag.events[0].second["stat"], "hunger");
  EXPECT_EQ(diag.events[0].second["metodo"], "linha");
  EXPECT_EQ(diag.events[0].second["confianca"], 1.0);
  // The event keeps the deviation as a fraction, 0.051, and not in percent.
  EXPECT_NEAR(diag.events[0].second["delta"].get<double>(), 0.051, 1e-6);

  // A small deviation is recorded but not logged.
  lines.clear();
  // Thirst reads 0.52 against 0.5, a gap of 2 points: it is recorded, but no line is logged,
  // unlike the 5.1-point gap above.
  slot.state->models[live::thirst_icon].history.push_back({start_ms + 900'000, IconState::partial, 0.52f});
  live::crosscheck_with_file(slot, start_ms + 900'000, 0.5f, 0.5f, [&](const std::string& l) { lines.push_back(l); });
  EXPECT_TRUE(lines.empty());
}

TEST(FileCrosscheck, ResetEmptiesTheModelsButKeepsTheRest) {
  live::VivoStateSlot slot;
  // A reset on a slot without a state leaves it without one and does not create it.
  live::reset_stat_models(slot);
  EXPECT_FALSE(slot.state) << "nothing to reset before the state exists";
  slot.state.emplace();
  auto& s = *slot.state;
  s.found = true;
  s.scale = 1.5f;
  s.readings = 42;
  s.emitted_hash = 7;
  // Each of the first three models gets one kind of data (history, corrections, or an anchor with
  // a drain), so the loop below checks that each kind is cleared.
  s.models[0].history.push_back({start_ms, IconState::partial, 0.5f});
  s.models[1].corrections = {0.1f};
  s.models[2].anchor = live::StatModel::Anchor{start_ms, 0.5f};
  s.models[2].drain = -1e-6f;
  live::reset_stat_models(slot);
  for (const auto& m : s.models) {
    EXPECT_TRUE(m.history.empty());
    EXPECT_TRUE(m.corrections.empty());
    EXPECT_FALSE(m.anchor);
    EXPECT_EQ(m.drain, 0.0f);
  }
  // Fields outside the models survive the reset unchanged.
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.scale, 1.5f);
  EXPECT_EQ(s.readings, 42u);
  EXPECT_EQ(s.emitted_hash, 7u);
}

}  // namespace
