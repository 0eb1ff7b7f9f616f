#pragma once
// Which windows kept on top need restacking, free of X so tests drive it.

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

// The windows the shell keeps on top. Overlays only show things, so a window
// the user works in may lie over them: while `cover` is shown (0: none), the
// overlays lie right under it and the popups, which take clicks, above it.
struct KeptOnTop {
  std::span<const std::uint64_t> popups;
  std::span<const std::uint64_t> overlays;
  std::uint64_t cover = 0;  // the covering window's top-level window (its frame)
};

// One change of the stack: `window` goes right under `below`, or to the top
// when `below` is 0.
struct Restack {
  std::uint64_t window = 0;
  std::uint64_t below = 0;
  bool operator==(const Restack&) const = default;
};

// The changes, in order, that make `stack` (bottom to top) keep `kept` as
// they should lie; none when it already does. An overlay under the cover with
// only other overlays between stays where it is; a cover missing from the
// stack covers nothing.
std::vector<Restack> restacks_needed(std::span<const std::uint64_t> stack, const KeptOnTop& kept);

}  // namespace shell
