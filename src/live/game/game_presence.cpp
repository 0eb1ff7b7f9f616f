/*
 * A mutex-guarded flag with a condition variable: set wakes waiters only when it changes to
 * running.
 */
#include "live/game/game_presence.hpp"

namespace live {

void GamePresence::set(bool running) {
  {
    std::lock_guard guard(lock_);
    if (running_ == running) return;
    running_ = running;
  }
  // Notified after the new value is stored and the lock released.
  if (running) changed_.notify_all();
}

bool GamePresence::running() const {
  std::lock_guard guard(lock_);
  return running_;
}

void GamePresence::wait_until_running() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return running_; });
}

GamePresence& game_presence() {
  static GamePresence presence;
  return presence;
}

}  // namespace live
