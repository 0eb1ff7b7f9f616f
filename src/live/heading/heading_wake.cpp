#include "live/heading/heading_wake.hpp"

void HeadingWake::wake() {
  // The flag first, then the look at the loop: a loop that starts resting
  // after the flag was set sees it and does not rest.
  pending_.store(true);
  if (resting_.load()) {
    std::lock_guard guard(lock_);
    signal_.notify_one();
  }
}

bool HeadingWake::rest(std::chrono::milliseconds most) {
  std::unique_lock guard(lock_);
  resting_.store(true);
  const bool woken = signal_.wait_for(guard, most, [this] { return pending_.load(); });
  resting_.store(false);
  pending_.store(false);
  return woken;
}

HeadingWake& heading_wake() {
  static HeadingWake wake;
  return wake;
}
