/*
 * Counts live HandoverSpan objects under one mutex; finish_handover_before_exit raises the stop
 * flag that handover_cut_short reports, then waits for the count to reach zero.
 */
#include "gate/update/handover_guard.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex guard;
std::condition_variable settled;
int running = 0;
std::atomic<bool> stop{false};

}  // namespace

HandoverSpan::HandoverSpan() {
  std::lock_guard lock(guard);
  ++running;
}

HandoverSpan::~HandoverSpan() {
  {
    std::lock_guard lock(guard);
    --running;
  }
  settled.notify_all();
}

bool handover_cut_short() { return stop.load(); }

void finish_handover_before_exit(std::chrono::milliseconds bound) {
  std::unique_lock lock(guard);
  if (running == 0) return;
  stop.store(true);
  // Returns once the bound passes even if spans are still running, and the stop flag stays set.
  settled.wait_for(lock, bound, [] { return running == 0; });
}
