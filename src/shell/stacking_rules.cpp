#include "shell/stacking_rules.hpp"

#include <algorithm>

namespace shell {

namespace {

bool contains(std::span<const std::uint64_t> list, std::uint64_t w) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

// Whether `w` lies under `cover` with nothing but overlays between them.
bool right_under(const std::vector<std::uint64_t>& stack, std::uint64_t w, std::uint64_t cover,
                 std::span<const std::uint64_t> overlays) {
  const auto at = std::find(stack.begin(), stack.end(), w);
  const auto top = std::find(stack.begin(), stack.end(), cover);
  if (at == stack.end() || at > top) return false;
  return std::all_of(at + 1, top, [&](std::uint64_t between) { return contains(overlays, between); });
}

}  // namespace

std::vector<std::uint64_t> windows_to_raise(std::span<const std::uint64_t> stack,
                                            std::span<const std::uint64_t> kept) {
  auto is_kept = [&kept](std::uint64_t w) { return contains(kept, w); };
  // Above the highest window that is not kept, only kept windows lie.
  const auto top_other = std::find_if_not(stack.rbegin(), stack.rend(), is_kept);
  const std::span<const std::uint64_t> on_top =
      stack.subspan(static_cast<std::size_t>(stack.rend() - top_other));
  std::vector<std::uint64_t> out;
  for (const std::uint64_t w : kept) {
    if (!contains(on_top, w)) out.push_back(w);
  }
  return out;
}

std::vector<Restack> restacks_needed(std::span<const std::uint64_t> stack, const KeptOnTop& kept) {
  std::vector<Restack> out;
  if (kept.cover == 0 || !contains(stack, kept.cover)) {
    std::vector<std::uint64_t> all(kept.popups.begin(), kept.popups.end());
    all.insert(all.end(), kept.overlays.begin(), kept.overlays.end());
    for (const std::uint64_t w : windows_to_raise(stack, all)) out.push_back({w, 0});
    return out;
  }
  // The stack as it will be once the overlays are under the cover, so the
  // popups are judged against the stack they will find.
  std::vector<std::uint64_t> after(stack.begin(), stack.end());
  for (const std::uint64_t w : kept.overlays) {
    if (right_under(after, w, kept.cover, kept.overlays)) continue;
    std::erase(after, w);
    after.insert(std::find(after.begin(), after.end(), kept.cover), w);
    out.push_back({w, kept.cover});
  }
  for (const std::uint64_t w : windows_to_raise(after, kept.popups)) out.push_back({w, 0});
  return out;
}

}  // namespace shell
