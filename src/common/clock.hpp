#pragma once
#include <cstdint>

// Milliseconds since 1970-01-01 UTC from the precise system clock.
std::int64_t unix_time_ms();

// Milliseconds on a monotonic clock, for throttles and timeouts.
std::int64_t monotonic_ms();
