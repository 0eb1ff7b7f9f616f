#include "live/raw_mouse.hpp"

#include <algorithm>
#include <cmath>

#include "core/log.hpp"
#include "live/giro_state.hpp"

std::int64_t WholeCounts::take(double raw) {
  if (!std::isfinite(raw)) return 0;
  carry_ += raw;
  const double whole = std::trunc(carry_);
  carry_ -= whole;
  // A device cannot report more than this in one event; the clamp only
  // keeps a broken value from overflowing the conversion.
  return static_cast<std::int64_t>(std::clamp(whole, -1e9, 1e9));
}

bool DeviceModes::absolute(int device) {
  if (const auto it = known_.find(device); it != known_.end()) return it->second;
  const auto answer = query_ ? query_(device) : std::nullopt;
  if (!answer) return false;  // asked again next time
  known_[device] = *answer;
  return *answer;
}

void giro_raw_mouse_loop() {
  const auto end = run_raw_mouse(
      nullptr, [] { app_log("giro", "ligado"); },
      [](std::int64_t dx) {
        auto lock = lock_giro_state();
        if (GiroState* state = lock.state()) record_motion(*state, dx, giro_clock_ms());
      });
  if (end == RawMouseEnd::no_display) app_log("giro", "sem janela");
  if (end == RawMouseEnd::no_registration) app_log("giro", "sem registro");
}
