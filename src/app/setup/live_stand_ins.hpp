#pragma once
// Stand-ins for the few live-reading operations the set-up needs before the
// modules that own them exist: the overlay windows built where they belong
// but never moved afterwards, and the map-screen button's clock. The overlay and map-screen button modules take
// these over when they land.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/app_state.hpp"
#include "common/json.hpp"
#include "live/services.hpp"
#include "shell/shell.hpp"

// Builds the overlay `id` (hidden, transparent, click-through, on top) at its
// saved or default place, unless it is not a display or already exists.
void create_overlay_window(shell::Shell& shell, live::Services& live, std::string_view id, const Json& settings);

// The logical top-left corner of overlay `label` on the monitor rectangle.
struct OverlayPlace {
  double x = 0, y = 0;
};
OverlayPlace overlay_position(std::string_view label, const Json& settings, const live::MonitorRect& monitor,
                              const live::Margins& margins);


// Whole milliseconds on the map-screen button's monotonic clock since its
// first use, plus 1, so that 0 can mean "never".
inline std::uint64_t tabbtn_clock_ms() {
  static const auto start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) + 1;
}
