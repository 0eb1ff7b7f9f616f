/*
 * Checks `GameForegroundMemo::is_game` through a run of looks that all share one memo, so the
 * table's order matters. Each look gives a window id, a pid, a reader that stands in for /proc and
 * notes whether it was called, and a liveness check. The test compares the answer and whether
 * /proc was read. A yes is reused only for the same window and pid while the process lives, and a
 * no is always read again.
 */
#include <gtest/gtest.h>

#include "live/game/game_focus.hpp"

namespace live {
namespace {

// One look at the foreground: what the memo was asked and what /proc says.
struct Look {
  const char* what;
  WindowId window;
  std::int64_t pid;
  bool game_in_proc;
  bool alive;
  bool answer;
  bool reads_proc;
};

TEST(GameForegroundMemo, KeepsAYesWhileTheForegroundAndItsProcessStayAndNeverKeepsANo) {
  const Look looks[] = {
      {"first look", 10, 100, true, true, true, true},
      {"the same window of the same process again", 10, 100, true, true, true, false},
      {"the process is gone", 10, 100, false, false, false, true},
      {"a no is read again", 10, 100, true, true, true, true},
      {"another window", 11, 100, true, true, true, true},
      {"another process", 11, 101, false, true, false, true},
      {"a process that became the game", 11, 101, true, true, true, true},
  };
  // One memo for all looks: each answer depends on what the earlier looks left cached.
  GameForegroundMemo memo;
  for (const auto& look : looks) {
    bool read = false;
    const bool answer = memo.is_game(
        look.window, look.pid,
        [&](std::int64_t) {
          read = true;
          return look.game_in_proc;
        },
        [&](std::int64_t) { return look.alive; });
    EXPECT_EQ(answer, look.answer) << look.what;
    EXPECT_EQ(read, look.reads_proc) << look.what;
  }
}

}  // namespace
}  // namespace live
