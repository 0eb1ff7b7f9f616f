// The live statistic model: the four labels, the corrections' median, the
// full hysteresis, the rise floor, the drain measured from empty to red, the
// anchor rules and the slope's sample thresholds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/screen/stat_model.hpp"

namespace {

using live::IconState;
using live::StatModel;

// Base time in milliseconds; each test adds its offsets to it.
constexpr std::uint64_t t0 = 1'700'000'000'000;

struct Stepper {
  StatModel model;
  std::vector<std::string> lines;
  // As the reader does: the sample first, then the step, then the last reading.
  live::StatReading step(IconState state, float x, std::uint64_t now) {
    // The step looks at the history that already holds the current sample, while model.last is
    // still the previous reading.
    model.history.push_back({now, state, x});
    const auto r = live::step_stat_model(model, state, x, now, [this](const std::string& l) { lines.push_back(l); });
    // Only the value and label of the result are kept as the next step's previous reading.
    model.last = StatModel::LastReading{now, r.value, r.label};
    return r;
  }
};

// The median correction of +0.2 is clamped, so 0.5 becomes 0.45 rather than 0.3.
TEST(StatModel, TelaValueLessTheClampedMedianCorrection) {
  Stepper s;
  EXPECT_FLOAT_EQ(s.step(IconState::partial, 0.5f, t0).value, 0.5f) << "no corrections";
  s.model.corrections = {0.2f, 0.2f};
  const auto r = s.step(IconState::partial, 0.5f, t0 + 200);
  EXPECT_EQ(r.label, "tela");
  EXPECT_FLOAT_EQ(r.value, 0.45f) << "+0.2 shifts by 0.05 only";
  s.model.corrections = {0.01f, 0.03f, -0.02f, 0.05f};
  // Sorted, the corrections are -0.02, 0.01, 0.03 and 0.05; the median is the upper middle, 0.03.
  EXPECT_FLOAT_EQ(live::corrections_median(s.model), 0.03f);
  s.model.corrections.clear();
  EXPECT_EQ(live::corrections_median(s.model), 0.0f);
}

// Once full, a partial reading at or above 0.87 keeps the full label; below it the label drops and
// full_level resets to 0.
TEST(StatModel, PartialJustBelowTheFullMarkStaysFull) {
  Stepper s;
  EXPECT_EQ(s.step(IconState::full, 0.9f, t0).label, "cheio");
  EXPECT_EQ(s.step(IconState::partial, 0.88f, t0 + 200).label, "cheio") << "0.88 >= 0.87";
  const auto r = s.step(IconState::partial, 0.86f, t0 + 400);
  EXPECT_EQ(r.label, "tela");
  EXPECT_FLOAT_EQ(r.value, 0.86f);
  EXPECT_EQ(s.model.full_level, 0.0f);
}

TEST(StatModel, FullWithoutHistoryRisesAtLeastByTheFloorAndStopsAt1) {
  Stepper s;
  EXPECT_FLOAT_EQ(s.step(IconState::full, 0.95f, t0).value, 0.95f);
  const float second = s.step(IconState::full, 0.95f, t0 + 200).value;
  // The floor is 2.5e-5 per ms, so 200 ms adds 0.005.
  EXPECT_FLOAT_EQ(second, 0.95f + 200 * 2.5000001e-5f);
  // A long gap counts as one second only.
  const float third = s.step(IconState::full, 0.95f, t0 + 60'200).value;
  // The 60 s gap adds 1000 × 2.5e-5 = 0.025.
  EXPECT_FLOAT_EQ(third, second + 1000 * 2.5000001e-5f);
  // Ten more seconds at 0.025 would pass 1, so the value stops at exactly 1.
  for (int i = 0; i < 10; ++i) s.step(IconState::full, 0.95f, t0 + 61'200 + static_cast<std::uint64_t>(i) * 1000);
  EXPECT_EQ(s.model.last->value, 1.0f);
}

TEST(StatModel, EmptyExtrapolatesDownBetweenZeroAndTheMeasurement) {
  Stepper s;
  s.step(IconState::partial, 0.10f, t0);
  s.model.rise = 0;
  s.model.drain = -1e-5f;
  const auto r = s.step(IconState::empty, 0.10f, t0 + 200);
  EXPECT_EQ(r.label, "vazio");
  // The drain of -1e-5 per ms over 200 ms takes 0.002 off the 0.10 reading.
  EXPECT_NEAR(r.value, 0.098f, 1e-6f);
  // 0.05 - 0.002 = 0.048.
  EXPECT_FLOAT_EQ(s.step(IconState::empty, 0.05f, t0 + 400).value, 0.048f) << "from the measurement when it is lower";
  s.model.drain = -1.0f;
  EXPECT_EQ(s.step(IconState::empty, 0.05f, t0 + 600).value, 0.0f) << "never below 0";
}

// Only empty episodes longer than 5000 ms and shorter than 1 800 000 ms measure a drain and log
// it; red always reads zero and clears the episode and the rise.
TEST(StatModel, RedMeasuresTheDrainFromTheEmptyEpisode) {
  struct Case {
    std::uint64_t empty_for;
    bool measured;
  };
  for (const Case c : {Case{4'000, false}, Case{5'000, false}, Case{5'001, true}, Case{60'000, true},
                       Case{1'799'999, true}, Case{1'800'000, false}}) {
    Stepper s;
    s.step(IconState::empty, 0.05f, t0);
    const auto r = s.step(IconState::red, 0.0f, t0 + c.empty_for);
    EXPECT_EQ(r.label, "zero");
    EXPECT_EQ(r.value, 0.0f);
    EXPECT_EQ(s.lines.size(), c.measured ? 1u : 0u) << c.empty_for;
    EXPECT_FALSE(s.model.empty_episode);
    EXPECT_EQ(s.model.rise, 0.0f);
    if (c.empty_for == 60'000) {
      // 5 % over 60 000 ms is 0.05 / 60 000 = 8.33e-7 per ms, or 0.083 % per second.
      EXPECT_NEAR(s.model.drain, -8.33e-7f, 1e-9f);
      EXPECT_EQ(s.lines[0], "queda medida pelo vermelho: 0.083%/s (60 s de 5.0% a 0)");
    }
  }
}

TEST(StatModel, NewerFileAnchorLeadsFullAndEmpty) {
  Stepper s;
  s.step(IconState::partial, 0.5f, t0);
  s.model.anchor = StatModel::Anchor{t0 + 1000, 0.97f};
  s.model.drain = -1e-5f;
  // 1 s after the anchor: 0.97 - 0.01; full takes the larger of that and x.
  EXPECT_NEAR(s.step(IconState::full, 0.9f, t0 + 2000).value, 0.96f, 1e-6f);
  s.model.anchor = StatModel::Anchor{t0 + 3000, 0.02f};
  // Anchor 0.02 one second earlier gives 0.01, below the 0.05 reading.
  const auto r = s.step(IconState::empty, 0.05f, t0 + 4000);
  EXPECT_EQ(r.label, "vazio");
  EXPECT_NEAR(r.value, 0.01f, 1e-6f) << "empty takes the smaller";
  // The extrapolation runs for ten minutes at most.
  EXPECT_EQ(s.step(IconState::empty, 0.05f, t0 + 3000 + 3'600'000).value, 0.0f);
  s.model.anchor = StatModel::Anchor{t0 + 3000, 0.9f};
  s.model.drain = -1e-6f;
  // Capped at ten minutes: 0.9 - 600 000 × 1e-6 = 0.3, which is below the 0.95 reading, so 0.3 is
  // used.
  EXPECT_NEAR(s.step(IconState::empty, 0.95f, t0 + 3000 + 3'600'000).value, 0.3f, 1e-5f);
}

TEST(StatModel, SlopeNeedsFiveSamplesSpanningEnoughTime) {
  // Samples 200 ms apart falling 0.001 each: five, spanning 800 ms, give no slope, while six,
  // spanning 1000 ms, give -0.001 / 200 = -5e-6 per ms.
  for (const auto& [count, want] : {std::pair{5, false}, std::pair{6, true}}) {
    StatModel m;
    for (int i = 0; i < count; ++i)
      m.history.push_back({t0 + static_cast<std::uint64_t>(i) * 200, IconState::partial, 0.5f - 0.001f * static_cast<float>(i)});
    const auto now = t0 + static_cast<std::uint64_t>(count - 1) * 200;
    const auto slope = live::stat_slope(m, now, 20'000);
    EXPECT_EQ(slope.has_value(), want) << count;
    if (slope) {
      EXPECT_NEAR(*slope, -5e-6f, 1e-9f);
    }
  }
  // Four samples spanning 15 s still give no slope, and a fifth sample that is full does not count
  // towards it.
  StatModel few;
  for (int i = 0; i < 4; ++i) few.history.push_back({t0 + static_cast<std::uint64_t>(i) * 5000, IconState::partial, 0.5f});
  EXPECT_FALSE(live::stat_slope(few, t0 + 15'000, 20'000));
  few.history.push_back({t0 + 16'000, IconState::full, 0.5f});
  EXPECT_FALSE(live::stat_slope(few, t0 + 16'000, 20'000)) << "only partial samples count";
}

TEST(StatModel, TelaLearnsDrainAndRise) {
  Stepper s;
  // Falling 0.0005 a second (5e-7 per ms), read five times a second.
  for (int i = 0; i < 50; ++i)
    s.step(IconState::partial, 0.8f - 0.0001f * static_cast<float>(i), t0 + static_cast<std::uint64_t>(i) * 200);
  EXPECT_NEAR(s.model.rise, -5e-7f, 2e-8f);
  EXPECT_NEAR(s.model.drain, -5e-7f, 2e-8f);
  // A full icon after a "tela" far below it and a falling trend: held by the drain.
  const float before = s.model.last->value;
  const auto r = s.step(IconState::full, 0.95f, t0 + 10'000);
  EXPECT_EQ(r.label, "cheio");
  EXPECT_FLOAT_EQ(r.value, 0.95f) << "clamped to the measurement from below: " << before;
}

}  // namespace
