#pragma once
// The live model of one statistic: turns the stream of icon measurements
// into a value with a label telling how it was obtained — "tela" (read, less
// the recent deviation from the game's file), "cheio" (icon full: held or
// growing), "vazio" (icon empty: extrapolated down) or "zero" (icon red) —
// and learns the statistic's rise and drain rates on the way. Pure: times
// are wall milliseconds handed in.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "live/screen/hud_measure.hpp"

namespace live {

struct StatSample {
  std::uint64_t time = 0;  // ms since 1970
  IconState state = IconState::partial;
  float value = 0;
};

struct StatReading {
  float value = 0;
  std::string label;
};

struct StatModel {
  // The statistic's value in the game's file and the file's write time.
  struct Anchor {
    std::uint64_t time = 0;
    float value = 0;
  };
  std::optional<Anchor> anchor;
  // The last reading labelled "tela".
  struct Tela {
    std::uint64_t time = 0;
    float value = 0;
  };
  std::optional<Tela> tela;
  // Since when the icon has been empty, and from which value.
  struct EmptyEpisode {
    std::uint64_t start = 0;
    float start_value = 0;
  };
  std::optional<EmptyEpisode> empty_episode;
  std::deque<StatSample> history;  // the caller drops samples older than 180 s
  std::deque<float> corrections;   // live minus file, at most 7, newest last
  struct LastReading {
    std::uint64_t time = 0;
    float value = 0;
    std::string label;
  };
  std::optional<LastReading> last;
  float rise = 0;   // value per ms over the last 20 s of "tela" samples
  float drain = 0;  // value per ms while draining; 0 until learned
  float full_level = 0;
};

// One step with this tick's measurement (state, value x in 0..1) at `now`.
// `log` receives the line of a drain measured from empty to red.
StatReading step_stat_model(StatModel& model, IconState state, float x, std::uint64_t now,
                            const std::function<void(const std::string&)>& log);

// The least-squares slope (per ms) of the "tela" samples younger than
// `window_ms`; nothing below 5 samples or when they span too little time.
std::optional<float> stat_slope(const StatModel& model, std::uint64_t now, std::uint64_t window_ms);

// The median of the corrections (element n/2 of the sorted list), 0 when none.
float corrections_median(const StatModel& model);

// now − then, 0 when then is later.
inline std::uint64_t elapsed_ms(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}  // namespace live
