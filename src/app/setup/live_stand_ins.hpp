#pragma once
// A stand-in for the one live-reading operation the set-up needs before the
// module that owns it exists: the map-screen button's clock. The map-screen
// button module takes it over when it lands.

#include <chrono>
#include <cstdint>

// Whole milliseconds on the map-screen button's monotonic clock since its
// first use, plus 1, so that 0 can mean "never".
inline std::uint64_t tabbtn_clock_ms() {
  static const auto start = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) + 1;
}
