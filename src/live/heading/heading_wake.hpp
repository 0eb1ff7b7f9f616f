#pragma once
// The wake-up of the heading loop's rest. With no game in front, no
// mouse-look and no output to hold or end, the loop stops its 8 ms ticks and
// waits here; whatever can make it needed again wakes it: the game coming
// to the front, raw mouse motion, a position fix.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class HeadingWake {
 public:
  // Cheap while the loop ticks (one atomic store); a wake given while the
  // loop is not resting ends its next rest at once.
  void wake();
  // Rests until woken or until `most` has passed; true when woken.
  bool rest(std::chrono::milliseconds most);
  bool resting() const { return resting_.load(); }

 private:
  std::mutex lock_;
  std::condition_variable signal_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> resting_{false};
};

// The program's one heading loop's wake-up.
HeadingWake& heading_wake();
