#include "shell/stacking_rules.hpp"

#include <algorithm>

namespace shell {

std::vector<std::uint64_t> windows_to_raise(std::span<const std::uint64_t> stack,
                                            std::span<const std::uint64_t> kept) {
  auto is_kept = [&kept](std::uint64_t w) { return std::find(kept.begin(), kept.end(), w) != kept.end(); };
  // Above the highest window that is not kept, only kept windows lie.
  const auto top_other = std::find_if_not(stack.rbegin(), stack.rend(), is_kept);
  const std::span<const std::uint64_t> on_top =
      stack.subspan(static_cast<std::size_t>(stack.rend() - top_other));
  std::vector<std::uint64_t> out;
  for (const std::uint64_t w : kept) {
    if (std::find(on_top.begin(), on_top.end(), w) == on_top.end()) out.push_back(w);
  }
  return out;
}

}  // namespace shell
