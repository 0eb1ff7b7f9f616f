#pragma once
// The status-bar reader: each tick finds the game's status HUD (searching at
// most every 3 s), measures the three icons, steps each statistic's model,
// keeps the cost figures and, when the readings changed or 2 s passed, sends
// a "dino-update" made of the stored payload with the live values merged in.
// The tick is pure logic over the ports below; vivo_loop runs it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "common/json.hpp"
#include "live/game/game_window.hpp"
#include "live/screen/hud_measure.hpp"
#include "live/screen/vivo_state.hpp"

namespace live {

struct VivoPorts {
  std::function<Json()> settings;  // a snapshot of the settings object
  std::function<bool()> game_in_foreground;
  std::function<bool()> tab_visible;  // TAB_VISIBLE
  std::function<void(bool)> set_hud_visible;  // HUD_VISIBLE
  std::function<std::optional<ScreenRect>()> game_client_rect;
  // A capture of a screen rectangle; its bytes stay valid until the next call.
  std::function<std::optional<ScreenPixels>(const ScreenBox&)> capture;
  std::function<std::uint64_t()> monotonic_ns;
  std::function<std::uint64_t()> unix_ms;
  std::function<std::optional<Json>()> dino_slot;  // a copy of the stored "dino-update" payload
  std::function<void(const Json&)> route_dino_update;
  std::function<void(const std::string&)> log;  // tag "vivo"
};

class VivoReader {
 public:
  explicit VivoReader(VivoStateSlot& slot) : slot_(slot) {}
  // One tick; returns the sleep before the next.
  std::chrono::milliseconds tick(const VivoPorts& ports);
  bool yellow_fill_on() const { return yellow_fill_on_; }

 private:
  VivoStateSlot& slot_;
  bool yellow_fill_on_ = true;  // yellow pixels count as filled until the UI looks yellowish
};

// The readings' fingerprint step: h × 31 + the value × 200 truncated to an
// unsigned 64-bit integer (0 below zero, the largest value above the range).
std::uint64_t readings_hash_step(std::uint64_t hash, float value);

}  // namespace live
