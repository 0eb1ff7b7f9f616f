/*
 * Supplies the button's millisecond clock and the JSON state sent to the button page.
 */
#include "live/map_button/map_button_state.hpp"

#include <chrono>
#include <cstdio>

namespace live {

// Adding 1 keeps 0 free to mean "never": the first call returns 1.
std::uint64_t tabbtn_clock_ms() {
  static const auto start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) + 1;
}

Json tabbtn_state_json() {
  const Rgb c = TABBTN_COLOR.get();
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c.r, c.g, c.b);
  return Json{{"aberto", PANEL_OPEN.load()}, {"cor", hex}};
}

}  // namespace live
