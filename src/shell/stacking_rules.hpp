#pragma once
// Which windows kept on top need raising, free of X so tests drive it.

#include <cstdint>
#include <span>
#include <vector>

namespace shell {

// The kept windows that have some other window above them in `stack` (the
// screen's top-level windows, bottom to top), or that are not in it at all.
// Raising only these leaves a stack that is already right untouched: a raise
// costs the display server a restack and the shell a round of configure
// events, every second, for nothing.
std::vector<std::uint64_t> windows_to_raise(std::span<const std::uint64_t> stack,
                                            std::span<const std::uint64_t> kept);

}  // namespace shell
