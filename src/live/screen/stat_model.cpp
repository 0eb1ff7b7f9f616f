/*
 * Turns each tick's icon measurement into a labelled value through step_stat_model, which branches
 * on the icon state and keeps all its memory in the StatModel it is handed. Partial readings teach
 * the rates: a 90 s slope updates drain and a 20 s slope sets rise, both fitted by stat_slope over
 * the caller's history. The full and empty branches extrapolate with those rates, and a red icon
 * that ends an empty episode measures the drain directly. A file anchor newer than the last screen
 * reading takes over the full and empty extrapolations.
 */
#include "live/screen/stat_model.hpp"

#include <algorithm>
#include <vector>

#include "live/screen/number_text.hpp"

namespace live {
namespace {

constexpr float correction_clamp = 0.05f;
constexpr float full_hysteresis = 0.03f;
constexpr float rise_floor = 2.5000001e-5f;  // one float step above 2.5e-5
constexpr float full_tela_margin = 0.08f;
constexpr float drain_low = -2e-6f;
// Rates are per ms, so this cap also bounds the extrapolated change: at a drain of -1e-6 per ms,
// 600 s moves the value by at most 0.6.
constexpr std::uint64_t extrapolation_cap_ms = 600'000;
constexpr std::uint64_t step_cap_ms = 1'000;
constexpr std::uint64_t drain_window_ms = 90'000;
constexpr std::uint64_t rise_window_ms = 20'000;
constexpr std::uint64_t red_min_ms = 5'001, red_max_ms = 1'799'999;

// The anchor rules: a file value newer than the last screen reading.
bool anchor_rules(const StatModel& m) { return m.anchor && (!m.tela || m.tela->time <= m.anchor->time); }

float anchor_extrapolation(const StatModel& m, std::uint64_t now) {
  // Example: anchor 0.5, drain -1e-6 per ms, file written 100 s ago gives 0.5 - 0.1 = 0.4; while
  // drain is still 0 the file value is held.
  const auto age = std::min(elapsed_ms(now, m.anchor->time), extrapolation_cap_ms);
  return std::clamp(m.anchor->value + static_cast<float>(age) * m.drain, 0.0f, 1.0f);
}

StatReading step_full(StatModel& m, float x, std::uint64_t now, float w) {
  m.full_level = x;
  if (anchor_rules(m)) return {std::max(anchor_extrapolation(m, now), x), "cheio"};
  // When the rise is unknown or not positive, growth uses the floor of 2.5e-5 per ms (2.5 % a
  // second); a falling rise with the last screen reading well below the full mark switches to the
  // drain rate instead.
  float rate = std::max(m.rise, rise_floor);
  if (m.tela && m.rise < 0.0f && m.tela->value < x - full_tela_margin) rate = m.drain;
  const float base = m.last ? std::max(m.last->value, x) : x;
  // The lower bound x keeps the value at or above the full mark, so a negative drain lowers it
  // from the base but never under x.
  return {std::clamp(w * rate + base, x, 1.0f), "cheio"};
}

}  // namespace

float corrections_median(const StatModel& model) {
  if (model.corrections.empty()) return 0.0f;
  std::vector<float> sorted(model.corrections.begin(), model.corrections.end());
  // For an even count this picks the upper middle: sorted 0.01, 0.02, 0.03, 0.04 gives index 2,
  // that is 0.03.
  std::stable_sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

std::optional<float> stat_slope(const StatModel& model, std::uint64_t now, std::uint64_t window_ms) {
  std::vector<std::pair<double, double>> points;  // (seconds from now, value)
  for (const StatSample& s : model.history) {
    if (s.state != IconState::partial || elapsed_ms(now, s.time) >= window_ms) continue;
    // The unsigned difference is read as signed, so samples before now get negative times in
    // seconds.
    const double t = (static_cast<double>(static_cast<std::int64_t>(s.time - now))) / 1000.0;
    points.emplace_back(t, static_cast<double>(s.value));
  }
  if (points.size() < 5) return std::nullopt;
  double mean_t = 0, mean_v = 0;
  for (const auto& [t, v] : points) {
    mean_t += t;
    mean_v += v;
  }
  mean_t /= static_cast<double>(points.size());
  mean_v /= static_cast<double>(points.size());
  double s = 0, sv = 0;
  for (const auto& [t, v] : points) {
    s += (t - mean_t) * (t - mean_t);
    sv += (t - mean_t) * (v - mean_v);
  }
  // s sums squared time deviations in seconds squared; below 0.5 the samples bunch too tightly in
  // time for a steady fit. The fitted slope is per second, hence the division by 1000 to get per
  // ms.
  if (s < 0.5) return std::nullopt;
  return static_cast<float>(sv / s / 1000.0);
}

StatReading step_stat_model(StatModel& m, IconState state, float x, std::uint64_t now,
                            const std::function<void(const std::string&)>& log) {
  // The time since the last reading, at most a second.
  const float w = m.last ? static_cast<float>(std::min(elapsed_ms(now, m.last->time), step_cap_ms)) : 0.0f;

  switch (state) {
    case IconState::partial: {
      const float median = std::clamp(corrections_median(m), -correction_clamp, correction_clamp);
      // The correction is held to ±0.05, so a median of 0.08 subtracts only 0.05: x = 0.6 reads as
      // 0.55.
      const float measured = std::clamp(x - median, 0.0f, 1.0f);
      // Only just below the full mark after "cheio": still full.
      if (m.full_level > 0.0f && measured >= m.full_level - full_hysteresis && m.last && m.last->label == "cheio")
        return step_full(m, m.full_level, now, w);
      // Ending any empty episode here means a later red icon only measures a drain when empty ran
      // straight into red.
      m.full_level = 0.0f;
      m.empty_episode.reset();
      // Only slopes between -2e-6 and 0 per ms count as drain; the first is taken as it is, later
      // ones move it by a fifth.
      if (const auto slope = stat_slope(m, now, drain_window_ms); slope && drain_low < *slope && *slope < 0.0f)
        m.drain = m.drain == 0.0f ? *slope : 0.8f * m.drain + 0.2f * *slope;
      // Rise takes any sign and replaces the previous value outright.
      if (const auto slope = stat_slope(m, now, rise_window_ms)) m.rise = *slope;
      m.tela = StatModel::Tela{now, measured};
      return {measured, "tela"};
    }
    case IconState::full:
      return step_full(m, x, now, w);
    case IconState::empty: {
      if (anchor_rules(m)) return {std::min(anchor_extrapolation(m, now), x), "vazio"};
      const float f = m.last ? m.last->value : x;
      // The episode keeps its first start and value; it ends at a partial reading or at red.
      if (!m.empty_episode) m.empty_episode = StatModel::EmptyEpisode{now, std::min(f, x)};
      float rate;
      // A rise steeper than -2e-6 per ms wins; otherwise a learned negative drain; otherwise a
      // slightly negative rise, or 0, which holds the value.
      if (m.rise < drain_low) rate = m.rise;
      else if (m.drain < 0.0f) rate = m.drain;
      else rate = std::min(m.rise, 0.0f);
      // Example: start 0.2, rate -1e-5 per ms, w = 1000 gives 0.19; the upper bound x keeps the
      // result at or under the measured level.
      return {std::clamp(w * rate + std::min(f, x), 0.0f, x), "vazio"};
    }
    case IconState::red: {
      if (m.empty_episode) {
        const std::uint64_t duration = elapsed_ms(now, m.empty_episode->start);
        // Episodes shorter than about 5 s, or of 30 min or more, give no measurement.
        if (red_min_ms <= duration && duration <= red_max_ms) {
          const float start = m.empty_episode->start_value;
          // Example: empty from 0.3, red after 60 s: drain = -0.3 / 60000 = -5e-6 per ms, logged
          // as 0.500 %/s.
          m.drain = -start / static_cast<float>(duration);
          // The drop as a positive rate, as the line's words say.
          if (log)
            log("queda medida pelo vermelho: " +
                fixed_text(static_cast<double>(start) / static_cast<double>(duration) * 100'000.0, 3) + "%/s (" +
                fixed_text(static_cast<double>(duration) / 1000.0, 0) + " s de " +
                fixed_text(static_cast<double>(start) * 100.0, 1) + "% a 0)");
        }
      }
      m.empty_episode.reset();
      m.rise = 0.0f;
      return {0.0f, "zero"};
    }
  }
  // Reached only for a state outside the four cases: the value passes as read.
  return {x, "tela"};
}

}  // namespace live
