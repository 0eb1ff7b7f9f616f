/*
 * Exercises the app log. Each line is formatted with a day number and UTC time, appended to
 * app.log under a given folder, and the file rotates to app.1.log once it is above
 * log_rotate_above bytes. The log folder is found from XDG_DATA_HOME or HOME. A fixed clock gives
 * every line known text and length, so file sizes can be checked exactly and concurrent writers,
 * in threads or forked processes, can be checked for whole lines.
 */
#include "core/log.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace {
// These are milliseconds since the epoch: 1'797'199'929'000 / 86'400'000 gives day 20800, and the
// remaining 79'929'000 ms are 22:12:09.
std::int64_t fixed_clock() { return 1'797'199'929'000; }  // 2026-12-13 22:12:09 UTC
}  // namespace

TEST(LogLine, FormAtKnownTimes) {
  EXPECT_EQ(format_log_line(fixed_clock(), "portao", "fechado pela tela do portao"),
            "d20800 22:12:09Z [portao] fechado pela tela do portao\n");
  // Time 0 is day 0 at midnight, and an empty message still keeps the space after the tag.
  EXPECT_EQ(format_log_line(0, "app", ""), "d0 00:00:00Z [app] \n");
  // Negative times clamp to day 0.
  EXPECT_EQ(format_log_line(-5000, "ui", "x"), "d0 00:00:00Z [ui] x\n");
  // The 999 ms past the day are dropped, and a line feed inside the message is written as it is.
  EXPECT_EQ(format_log_line(86'400'999, "vivo", "a\nb"), "d1 00:00:00Z [vivo] a\nb\n");
}

TEST(LogFile, FirstLineCreatesTheFolders) {
  TempDir dir;
  // The folder two levels down does not exist yet, so the first append creates it.
  append_log_line(dir / "a" / "logs", &fixed_clock, "nome", "movida");
  EXPECT_EQ(slurp(dir / "a" / "logs" / "app.log"), "d20800 22:12:09Z [nome] movida\n");
}

TEST(LogFile, RotatesOnlyAboveOneMebibyte) {
  TempDir dir;
  // A file of exactly log_rotate_above bytes is not above the limit, so this append only grows it.
  spit(dir / "app.log", std::string(log_rotate_above, 'x'));
  append_log_line(dir.path(), &fixed_clock, "app", "1");
  EXPECT_FALSE(fs::exists(dir / "app.1.log"));
  // The added line, d20800 22:12:09Z [app] 1 plus its line feed, is 25 bytes.
  EXPECT_EQ(fs::file_size(dir / "app.log"), log_rotate_above + 25);

  spit(dir / "app.1.log", "old generation");
  // The file is now above the limit, so it replaces the older generation and this line starts a
  // fresh app.log.
  append_log_line(dir.path(), &fixed_clock, "app", "2");
  EXPECT_EQ(fs::file_size(dir / "app.1.log"), log_rotate_above + 25);
  EXPECT_EQ(slurp(dir / "app.log"), "d20800 22:12:09Z [app] 2\n");
}

TEST(LogFile, FolderBlockedByAFileFailsSilently) {
  TempDir dir;
  spit(dir / "logs", "a file in the way");
  // A plain file where the folder should be makes the append give up without throwing or touching
  // that file.
  append_log_line(dir / "logs", &fixed_clock, "app", "lost");
  EXPECT_EQ(slurp(dir / "logs"), "a file in the way");
}

TEST(LogFile, ConcurrentWritersProduceWholeLines) {
  TempDir dir;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&dir, t] {
      // Four threads of 50 appends each must give exactly 200 complete lines.
      for (int i = 0; i < 50; ++i) append_log_line(dir.path(), &fixed_clock, "t" + std::to_string(t), "linha");
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string text = slurp(dir / "app.log");
  std::size_t lines = 0;
  for (std::size_t pos = 0, next; (next = text.find('\n', pos)) != std::string::npos; pos = next + 1) {
    const std::string line = text.substr(pos, next - pos);
    EXPECT_TRUE(line.starts_with("d20800 22:12:09Z [t") && line.ends_with("] linha")) << line;
    ++lines;
  }
  EXPECT_EQ(lines, 200u);
}

TEST(LogEnvironment, LogDirAndLegacyFilesFollowTheDataHome) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  // With XDG_DATA_HOME set, the folder is named logs and app_log writes there.
  ASSERT_TRUE(log_dir().has_value());
  EXPECT_EQ(log_dir()->filename(), "logs");
  app_log("app", "via env");
  EXPECT_TRUE(slurp(*log_dir() / "app.log").ends_with("[app] via env\n"));

  spit(dir / "zor-ritmo.log", "x");
  spit(dir / "zor-debug.log", "x");
  // The two older log files in the data home itself are deleted.
  remove_legacy_logs();
  EXPECT_FALSE(fs::exists(dir / "zor-ritmo.log"));
  EXPECT_FALSE(fs::exists(dir / "zor-debug.log"));

  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  // With neither variable set there is no folder, and app_log has nowhere to write.
  EXPECT_FALSE(log_dir().has_value());
  app_log("app", "nowhere");  // returns without touching anything
}

TEST(LogFile, LinkedFolderOrFileIsNotWrittenThrough) {
  TempDir dir;
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "logs");
  append_log_line(dir / "logs", &fixed_clock, "app", "through the folder link");
  // A folder that is a symbolic link is not followed, so its target gets no log file.
  EXPECT_FALSE(fs::exists(dir / "elsewhere" / "app.log"));

  fs::create_directories(dir / "real");
  spit(dir / "victim", "keep me");
  fs::create_symlink(dir / "victim", dir / "real" / "app.log");
  append_log_line(dir / "real", &fixed_clock, "app", "through the file link");
  // A symbolic link in place of app.log is not written through either.
  EXPECT_EQ(slurp(dir / "victim"), "keep me");
}

TEST(LogFile, RotationAcrossProcessesKeepsAWholeOlderGeneration) {
  const std::string message(64 * 1024, 'm');
  // Every line here has the same length, so a file made only of whole lines has a size that is a
  // multiple of it.
  const std::size_t line = format_log_line(fixed_clock(), "app", message).size();
  // A lost race shows in some rounds only; a few cheap rounds catch it.
  for (int round = 0; round < 5; ++round) {
    TempDir dir;
    std::vector<pid_t> children;
    for (int w = 0; w < 4; ++w) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Four processes write 60 lines of about 64 KiB each, roughly 15 MiB in all, so rotations
        // happen many times while they race.
        for (int i = 0; i < 60; ++i) append_log_line(dir.path(), &fixed_clock, "app", message);
        ::_exit(0);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    // Each rotation moved a log past 1 MiB; none moved a fresh small one
    // over it, and no line was cut.
    const auto older = fs::file_size(dir / "app.1.log");
    EXPECT_GT(older, log_rotate_above) << round;
    EXPECT_EQ(older % line, 0u) << round;
    EXPECT_EQ(fs::file_size(dir / "app.log") % line, 0u) << round;
  }
}
