#pragma once
// The live-statistics state shared by the status-bar reader (its thread
// "vivo"), the temporary data file reader (the merge and the cross-check)
// and the command "vivo_consumo": one record behind one lock, empty until the
// reader or the cross-check first needs it.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "live/game/game_window.hpp"
#include "live/screen/stat_model.hpp"

namespace live {

inline constexpr std::array<std::string_view, 3> stat_names{"stamina", "hunger", "thirst"};

struct VivoState {
  std::array<StatModel, 3> models;  // stamina, hunger, thirst
  // Where the HUD is: the screen point of the reference corner and the scale.
  bool found = false;
  float scale = 0;
  float anchor_x = 0, anchor_y = 0;
  std::optional<std::uint64_t> last_search_ns;  // monotonic
  std::optional<std::uint64_t> lost_since_ns;   // monotonic; absent while seen
  std::optional<ScreenRect> game_rect;
  // Cost figures.
  std::uint64_t readings = 0;
  float reading_time_us = 0;      // moving average of a measuring tick
  float reading_interval_ms = 0;  // moving average between ticks, samples capped at 2 s
  std::uint64_t previous_reading = 0;  // wall ms; 0 when none
  // The readings' hash and when it last changed; the last one sent.
  std::uint64_t readings_hash = 0, hash_time = 0;
  std::uint64_t emitted_hash = 0, emitted_time = 0;
};

// The process-wide record and its lock.
struct VivoStateSlot {
  std::mutex lock;
  std::optional<VivoState> state;
};

VivoStateSlot& vivo_state_slot();

}  // namespace live
