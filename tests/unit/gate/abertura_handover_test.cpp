// The gate window's delayed close: one at a time, cancelled by an opening.
#include "gate/abertura_handover.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The fake window counts closes and started threads, runs UI work at once, and queues thread
// bodies until run_threads. This lets the test choose when the delayed close actually runs.
struct Window {
  bool exists = true;
  int closes = 0;
  int threads = 0;
  std::vector<std::function<void()>> pending_threads;
  std::function<void()> during_sleep;

  HandoverOps ops() {
    return {
        [this] { return exists; },
        [](std::function<void()> work) { work(); },
        [this] {
          ++closes;
          exists = false;
        },
        [this](std::function<void()> body) {
          ++threads;
          pending_threads.push_back(std::move(body));
        },
        [this](std::chrono::milliseconds ms) {
          // Each sleep must ask for 380 ms, and during_sleep stands for whatever happens to the
          // window while the close waits.
          EXPECT_EQ(ms.count(), 380);
          if (during_sleep) during_sleep();
        },
    };
  }
  void run_threads() {
    // The bodies are moved out first, so anything scheduled while they run goes into a fresh list.
    auto bodies = std::move(pending_threads);
    for (auto& body : bodies) body();
  }
};

TEST(AberturaHandover, OneCloseAtATimeAndOnlyWhileTheWindowExists) {
  std::atomic<bool> pending{false};
  Window w;
  schedule_abertura_close(w.ops(), pending);
  schedule_abertura_close(w.ops(), pending);  // a second pass 100 ms later
  // The second call finds the close already pending and starts no thread.
  EXPECT_EQ(w.threads, 1);
  w.run_threads();
  EXPECT_EQ(w.closes, 1);
  // The close clears the flag once it has closed the window.
  EXPECT_FALSE(pending);
  schedule_abertura_close(w.ops(), pending);  // after the close: nothing to close
  EXPECT_EQ(w.threads, 1);
  EXPECT_FALSE(pending);
}

TEST(AberturaHandover, AnOpeningDuringTheDelayKeepsTheWindow) {
  std::atomic<bool> pending{false};
  Window w;
  w.during_sleep = [&] { pending = false; };  // open_abertura_window clears the flag
  schedule_abertura_close(w.ops(), pending);
  w.run_threads();
  // After its sleep the thread sees the cleared flag and leaves the window open.
  EXPECT_EQ(w.closes, 0);
  EXPECT_TRUE(w.exists);
  EXPECT_FALSE(pending);
}

}  // namespace
