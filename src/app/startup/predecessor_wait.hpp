#pragma once
// Waiting for the instance that started this one. A predecessor that is
// about to end keeps the instance until its end; one that replaces itself
// with a new version lets go of the instance first and stays until the new
// program has taken it, so it can put itself back when the new one dies at
// start. While it waits, this start takes the instance as soon as it is
// free, then waits for the predecessor's end as before: the predecessor
// sees the instance taken and ends, and nothing of the rest of the start-up
// meets it still running.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

struct PredecessorWaitOps {
  // Waits up to the time for the process to end; true when it ended (or was gone).
  std::function<bool(std::int32_t pid, std::chrono::milliseconds)> wait_exit;
  // Takes the instance when it is free; true when this process holds it.
  std::function<bool()> take_instance;
  // This start is the new version a predecessor handed over to: that one
  // stays until this one has reached its set-up, so once the instance is
  // ours there is nothing left to wait for.
  bool handed_over = false;
};

// Each id in turn, up to `limit` each; a predecessor still running is asked
// every `step` whether it let go of the instance.
void wait_for_predecessors(std::span<const std::int32_t> ids, const PredecessorWaitOps& ops,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(8000),
                           std::chrono::milliseconds step = std::chrono::milliseconds(50));
