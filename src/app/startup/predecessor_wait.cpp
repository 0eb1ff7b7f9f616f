#include "app/startup/predecessor_wait.hpp"

#include <algorithm>

void wait_for_predecessors(std::span<const std::int32_t> ids, const PredecessorWaitOps& ops,
                           std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  bool held = false;
  for (const auto pid : ids) {
    auto left = limit;
    while (left.count() > 0) {
      // Once the instance is ours, only the predecessor's end is left to wait for.
      const auto wait = held ? left : std::min(step, left);
      if (ops.wait_exit(pid, wait)) break;
      left -= wait;
      if (!held) held = ops.take_instance();
      if (held && ops.handed_over) return;
    }
  }
}
