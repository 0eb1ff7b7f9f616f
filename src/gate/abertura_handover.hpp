#pragma once
// Closing the gate window shortly after each pass of the gate, unless it was
// shown again meanwhile: one delayed close at a time, cancelled by any
// opening of the window (which clears the pending flag).

#include <atomic>
#include <chrono>
#include <functional>

struct HandoverOps {
  std::function<bool()> window_exists;
  // Runs `work` on the main thread, where openings of the window run too, so
  // a close and an opening never cross.
  std::function<void(std::function<void()> work)> on_main_thread;
  std::function<void()> close_window;
  std::function<void(std::function<void()> body)> start_thread;
  std::function<void(std::chrono::milliseconds)> sleep;
};

inline constexpr std::chrono::milliseconds abertura_close_delay{380};

// On every pass: when the window exists and no close is pending, marks one
// pending and starts a thread that, 380 ms later, closes the window if the
// close is still pending, then clears the flag.
void schedule_abertura_close(const HandoverOps& ops, std::atomic<bool>& pending);
