#pragma once
// The map panel's open state and times, written by the panel and read by the
// focus rules. Times are milliseconds of the map-screen button's clock; 0 is
// never.

#include <atomic>
#include <cstdint>

namespace live {

inline std::atomic<bool> PANEL_OPEN{false};
inline std::atomic<std::uint64_t> PANEL_OPENED_MS{0};
inline std::atomic<std::uint64_t> PANEL_CLOSED_MS{0};

}  // namespace live
