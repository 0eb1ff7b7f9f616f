#pragma once
// The desktop's view of internet connectivity, as GIO's network monitor
// reports it: true with full connectivity, false with less, nothing when no
// monitor can be had on this thread.

#include <optional>

// On the calling thread, the monitor is looked up once and kept; a failed
// look-up answers nothing for the rest of the thread's life.
std::optional<bool> internet_connectivity();
