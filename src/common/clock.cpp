/*
 * Reads the realtime and monotonic clocks and turns each timespec into whole milliseconds,
 * truncating the nanoseconds.
 */
#include "common/clock.hpp"

#include <ctime>

namespace {
std::int64_t to_ms(const timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}
}  // namespace

std::int64_t unix_time_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return to_ms(ts);
}

std::int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return to_ms(ts);
}
