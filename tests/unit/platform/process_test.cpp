#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

TEST(ProcessWait, ReturnsWhenTheProcessEndsOrTheTimeRunsOut) {
  const auto child = spawn_detached({"sleep", "0.3"});
  ASSERT_TRUE(child);
  EXPECT_FALSE(wait_for_process_exit(*child, 50ms));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_for_process_exit(*child, 5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
}

TEST(ProcessWait, NoSuchProcessMeansNoWait) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_for_process_exit(2147483647, 5000ms));
  EXPECT_TRUE(wait_for_process_exit(0, 5000ms));
  EXPECT_TRUE(wait_for_process_exit(-1, 5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST(ProcessSpawn, ArgumentsReachTheProgramUnchangedInItsFolder) {
  TempDir dir;
  const std::string tricky = "a b; $(touch pwned) `id` \"q\"";
  const auto child = spawn_detached(
      {"/bin/sh", "-c", "printf '%s|%s' \"$1\" \"$PWD\" > out", "sh", tricky}, dir.path());
  ASSERT_TRUE(child);
  EXPECT_TRUE(wait_for_process_exit(*child, 5000ms));
  EXPECT_EQ(slurp(dir / "out"), tricky + "|" + dir.path().string());
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(ProcessSpawn, FailuresComeBackAsErrno) {
  TempDir dir;
  EXPECT_EQ(spawn_detached({(dir / "missing").string()}).error(), ENOENT);
  spit(dir / "plain", "x");
  EXPECT_EQ(spawn_detached({(dir / "plain").string()}).error(), EACCES);
  EXPECT_EQ(run_and_wait({(dir / "missing").string()}), -ENOENT);
}

TEST(ProcessRun, ReportsTheExitStatus) {
  EXPECT_EQ(run_and_wait({"/bin/sh", "-c", "exit 126"}), 126);
  EXPECT_EQ(run_and_wait({"true"}), 0);
  EXPECT_EQ(run_and_wait({"/bin/sh", "-c", "kill -TERM $$"}), 128 + SIGTERM);
}

TEST(ProcessSelf, KnowsItsOwnPath) {
  const auto exe = current_executable();
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->filename(), "unit_platform");
}
