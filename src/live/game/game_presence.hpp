#pragma once
// Whether the game's process runs, as the game watch last found it. Loops
// that only have something to look at while the game runs wait on it instead
// of asking the desktop on every tick while there is no game.

#include <condition_variable>
#include <mutex>

namespace live {

class GamePresence {
 public:
  // Until the watch has looked, the game may run: nothing waits on a guess.
  void set(bool running);
  bool running() const;
  // Returns at once while the game runs, else when the watch finds it.
  void wait_until_running();

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool running_ = true;
};

// The one the game watch keeps for the program.
GamePresence& game_presence();

}  // namespace live
