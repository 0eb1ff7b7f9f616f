/*
 * Checks the process helpers: starting programs detached or watched, waiting for an id to end,
 * probing whether an id names a living process, parsing /proc stat lines, and reaping children
 * this image did not start. spawn_detached reports a start failure as an errno value, and
 * run_and_wait returns that errno negated in place of an exit status. start_watched returns a
 * handle whose wait_end and end_with_group report the exit status, with death by signal n given as
 * 128 plus n.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

TEST(ProcessWait, ReturnsWhenTheProcessEndsOrTheTimeRunsOut) {
  const auto child = spawn_detached({"sleep", "0.3"});
  ASSERT_TRUE(child);
  // The child sleeps 0.3 s, so a 50 ms wait times out. A long wait returns as soon as the child
  // ends, well inside its 5 s limit.
  EXPECT_FALSE(wait_for_process_exit(*child, 50ms));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_for_process_exit(*child, 5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
}

TEST(ProcessWait, NoSuchProcessMeansNoWait) {
  const auto start = std::chrono::steady_clock::now();
  // The largest int, zero and -1 name no single process, so each wait returns true at once instead
  // of running out its 5 s.
  EXPECT_TRUE(wait_for_process_exit(2147483647, 5000ms));
  EXPECT_TRUE(wait_for_process_exit(0, 5000ms));
  EXPECT_TRUE(wait_for_process_exit(-1, 5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST(ProcessExists, OnlyALivingSingleProcessExists) {
  EXPECT_TRUE(process_exists(::getpid()));
  EXPECT_TRUE(process_exists(1));  // another user's process counts too
  // Narrowed, these would name every process or a process group.
  for (const std::int64_t id : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{0xFFFFFFFF}}) {
    EXPECT_FALSE(process_exists(id)) << id;
  }
}

TEST(ProcessSpawn, ArgumentsReachTheProgramUnchangedInItsFolder) {
  TempDir dir;
  // The argument carries blanks, a semicolon, command substitution and quotes. It reaches the
  // script as $1, is printed whole, and nothing in it runs.
  const std::string tricky = "a b; $(touch pwned) `id` \"q\"";
  // The script writes $1 and its working folder to out, which shows both that the argument arrived
  // intact and that the child ran in dir.
  const auto child = spawn_detached(
      {"/bin/sh", "-c", "printf '%s|%s' \"$1\" \"$PWD\" > out", "sh", tricky}, dir.path());
  ASSERT_TRUE(child);
  EXPECT_TRUE(wait_for_process_exit(*child, 5000ms));
  EXPECT_EQ(slurp(dir / "out"), tricky + "|" + dir.path().string());
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(ProcessSpawn, FailuresComeBackAsErrno) {
  TempDir dir;
  // A missing program gives ENOENT, and a file without execute permission gives EACCES.
  // run_and_wait returns the errno negated, so it cannot be mistaken for an exit status.
  EXPECT_EQ(spawn_detached({(dir / "missing").string()}).error(), ENOENT);
  spit(dir / "plain", "x");
  EXPECT_EQ(spawn_detached({(dir / "plain").string()}).error(), EACCES);
  EXPECT_EQ(run_and_wait({(dir / "missing").string()}), -ENOENT);
}

TEST(ProcessRun, ReportsTheExitStatus) {
  // An exit code such as 126 passes through unchanged. Death by SIGTERM is reported as 128 plus
  // the signal number.
  EXPECT_EQ(run_and_wait({"/bin/sh", "-c", "exit 126"}), 126);
  EXPECT_EQ(run_and_wait({"true"}), 0);
  EXPECT_EQ(run_and_wait({"/bin/sh", "-c", "kill -TERM $$"}), 128 + SIGTERM);
}

TEST(ProcessWatch, GivesTheEndWithItsStatusOrEndsTheProgram) {
  const std::pair<std::vector<std::string>, int> ends[] = {
      {{"/bin/sh", "-c", "exit 3"}, 3},
      {{"/bin/sh", "-c", "kill -SEGV $$"}, 128 + SIGSEGV},
  };
  for (const auto& [argv, status] : ends) {
    auto program = start_watched(argv);
    ASSERT_TRUE(program);
    // wait_end returns the status once the program ends, and returns the same status when asked
    // again, even with a zero timeout.
    EXPECT_EQ(program->wait_end(10000ms), status) << argv.back();
    EXPECT_EQ(program->wait_end(0ms), status) << "asked again";
  }
  auto running = start_watched({"sleep", "30"});
  ASSERT_TRUE(running);
  // For a program still running, wait_end returns nothing. end_with_group then kills it and
  // reports death by SIGKILL.
  EXPECT_EQ(running->wait_end(50ms), std::nullopt);
  EXPECT_EQ(running->end_with_group(), 128 + SIGKILL);
  TempDir dir;
  EXPECT_EQ(start_watched({(dir / "missing").string()}).error(), ENOENT);
}

// What a program started leaves running is ended with it: while it runs, and
// after it has ended on its own leaving a child behind.
TEST(ProcessWatch, EndingTheProgramEndsWhatItStarted) {
  TempDir dir;
  const std::pair<const char*, int> programs[] = {
      {"sleep 600 & echo $! > child; wait", 128 + SIGKILL},
      {"sleep 600 & echo $! > child; exit 5", 5},
  };
  for (const auto& [script, status] : programs) {
    fs::remove(dir / "child");
    auto program = start_watched({"/bin/sh", "-c", script}, dir.path());
    ASSERT_TRUE(program);
    // The script writes the child's id to a file, and the test waits about 5 s at most for that
    // file.
    for (int i = 0; i < 500 && slurp(dir / "child").empty(); ++i) std::this_thread::sleep_for(10ms);
    const int child = std::stoi(slurp(dir / "child"));
    // Only the script that exits with 5 is awaited first. end_with_group is therefore called after
    // that program has ended, and must still end its leftover child and return the real status.
    if (status != 128 + SIGKILL) {
      EXPECT_EQ(program->wait_end(10000ms), status) << script;
    }
    EXPECT_TRUE(process_exists(child)) << script;
    EXPECT_EQ(program->end_with_group(), status) << script;
    EXPECT_TRUE(wait_for_process_exit(child, 5000ms)) << script << ": its child survived";
  }
}

TEST(ProcessWatch, PassesOneDescriptorAsThreeAndAddsToTheEnvironment) {
  TempDir dir;
  int fds[2];
  // The pipe is opened with O_CLOEXEC, so the only way its write end reaches the child is by being
  // passed through extras, where the script finds it as fd 3.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  StartExtras extras;
  extras.pass_fd = fds[1];
  // A variable given in extras.env overrides the inherited one, as HOME shows.
  extras.env = {"SKARVEL_TESTE=sim", "HOME=/elsewhere"};
  auto program = start_watched(
      {"/bin/sh", "-c", "echo \"$SKARVEL_TESTE $HOME\" >&3"}, dir.path(), extras);
  ASSERT_TRUE(program);
  ::close(fds[1]);
  EXPECT_EQ(program->wait_end(10000ms), 0);
  char text[64] = {};
  EXPECT_GT(::read(fds[0], text, sizeof text - 1), 0);
  EXPECT_EQ(std::string(text), "sim /elsewhere\n");
  ::close(fds[0]);
}

TEST(ProcessStat, StartTimeIsTheTwentySecondField) {
  const auto start_ticks = [](std::string_view text) {
    const auto stat = parse_proc_stat(text);
    return stat ? stat->start_ticks : std::nullopt;
  };
  // The name in parentheses may contain blanks and ")", so fields are counted after the last ")".
  // Field 22 here is 987654, and a line that ends at field 21 gives nothing.
  EXPECT_EQ(start_ticks("7 (a b) (c) S 1 7 7 0 -1 4194560 1 0 0 0 3 4 0 0 20 0 1 0 987654 1000 9"), 987654u);
  EXPECT_EQ(start_ticks("7 (x) S 1 7 7 0 -1 4194560 1 0 0 0 3 4 0 0 20 0 1 0"), std::nullopt);
  EXPECT_EQ(start_ticks("garbage"), std::nullopt);
  // Reading the process's own start time twice gives the same value, and the value exists.
  EXPECT_EQ(process_start_ticks(::getpid()), process_start_ticks(::getpid()));
  EXPECT_TRUE(process_start_ticks(::getpid()));
}

TEST(ProcessSelf, KnowsItsOwnPath) {
  const auto exe = current_executable();
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->filename(), "unit_platform");
}

TEST(ProcessStat, ReadsStateAndParentPastAnyName) {
  struct Case {
    std::string_view text;
    std::optional<std::pair<char, std::int32_t>> want;
  };
  // The last ")" ends the name, as "())" shows. State and parent follow it, and a missing or
  // non-numeric parent gives nothing.
  const Case cases[] = {
      {"4242 (WebKitWebProces) Z 4200 4242 4200 0 -1 4194560 9 0 0 0", std::pair{'Z', 4200}},
      {"7 (a b) (c) R 1 7 7 0", std::pair{'R', 1}},  // blanks and ")" in the name
      {"9 ()) S 12\n", std::pair{'S', 12}},
      {"9 (x) S", std::nullopt},
      {"9 (x) S x1 0", std::nullopt},
      {"no parentheses R 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_proc_stat(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->state, c.want->first) << c.text;
      EXPECT_EQ(got->parent, c.want->second) << c.text;
    }
  }
}

TEST(ProcessReap, ChildrenThisImageDidNotStartAreReapedWhenTheyEnd) {
  // Children of the process that nothing here waits for, as an earlier
  // program image leaves them: one already ended, one still running.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  const pid_t running = ::fork();
  if (running == 0) {
    ::usleep(300'000);
    ::_exit(0);
  }
  const auto is_child = [](pid_t pid) {
    const auto all = child_processes();
    return std::find(all.begin(), all.end(), pid) != all.end();
  };
  ASSERT_TRUE(is_child(running));
  // ended must be reaped, and so must running once its 0.3 s sleep ends. That can only happen if
  // reaping goes on after this call returns.
  reap_inherited_children();
  // Polls for up to 10 s for both children to leave the list of children.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while ((is_child(ended) || is_child(running)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(is_child(ended));
  EXPECT_FALSE(is_child(running));
}
