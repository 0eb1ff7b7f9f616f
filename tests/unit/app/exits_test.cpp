/*
 * Checks that each delayed ending of the program waits at least its delay and then exits or
 * restarts the shell exactly as listed, using a fake shell that records both.
 */
#include "app/exits.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_shell.hpp"

namespace {

TEST(Exits, DelayedEndsWaitThenEndOnce) {
  using namespace std::chrono;
  struct Case {
    void (*body)(shell::Shell&);
    milliseconds delay;
    std::vector<int> exits;
    int restarts;
  };
  const Case cases[] = {
      {exit_after_relaunch, 150ms, {0}, 0},
      {exit_after_uninstall, 600ms, {0}, 0},
      {restart_after_reset, 1200ms, {}, 1},
  };
  for (const auto& c : cases) {
    fakes::FakeShell shell;
    const auto start = steady_clock::now();
    c.body(shell);
    // Only a lower bound is checked, since sleeping can overrun.
    EXPECT_GE(steady_clock::now() - start, c.delay);
    EXPECT_EQ(shell.exits, c.exits);
    EXPECT_EQ(shell.restarts, c.restarts);
  }
}

}  // namespace
