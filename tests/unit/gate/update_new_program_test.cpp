// The new version's two runs: the start check before the swap (exit 0 in
// time, or the update is refused), and the start proper, which hears the
// go-ahead only once the record names it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "gate/update/new_program_start.hpp"
#include "gate/update/start_check.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

// Writes a shell script and sets mode 0755 so it can be run directly; the path is returned so a
// call can be passed straight on.
fs::path script(const fs::path& path, const std::string& body) {
  spit(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace

// The first script exits 0 only when its first argument is --verificar-inicio and exits 9
// otherwise, so passing shows the check gives that flag. The hanging script puts a sleep in the
// background, writes its pid to child and waits, so it never exits before the 800 ms limit.
TEST(StartCheck, OnlyAProgramThatExitsZeroInTimePasses) {
  TempDir dir;
  const fs::path child = dir / "child";
  const struct {
    const char* what;
    // An empty body writes no file, so the "is missing" case runs a path with nothing at it.
    std::string body;  // nothing: no program there
    const char* error;  // nothing: passes
  } cases[] = {
      {"reaches its start-up", "[ \"$1\" = --verificar-inicio ] && exit 0\nexit 9\n", nullptr},
      {"exits nonzero", "exit 3\n", "saiu com o codigo 3"},
      {"crashes", "kill -SEGV $$\n", "terminou pelo sinal 11"},
      {"hangs, with a child", "sleep 600 &\necho $! > " + child.string() + "\nwait\n", "nao chegou ao inicio em 0 s"},
      {"is missing", "", "nao pode ser executada"},
  };
  for (const auto& c : cases) {
    // The pid file and the script are removed before each case, so nothing from the case before
    // can answer for this one.
    fs::remove(child);
    const fs::path program = dir / "skarvel";
    fs::remove(program);
    if (!c.body.empty()) script(program, c.body);
    const auto checked = run_start_check(program, 800ms);
    if (!c.error) {
      EXPECT_TRUE(checked) << c.what << ": " << checked.error();
      continue;
    }
    ASSERT_FALSE(checked) << c.what;
    // The hang case's text says 0 s for an 800 ms limit, so the limit appears in the message in
    // whole seconds, rounded down.
    EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.what << ": " << checked.error();
    // Only the hanging script writes child; its background sleep must be gone within 5 s.
    if (fs::exists(child)) {
      // What it started in its session went with it.
      EXPECT_TRUE(wait_for_process_exit(std::stoi(slurp(child)), 5000ms)) << c.what;
    }
  }
  EXPECT_TRUE(asks_start_check(std::vector<std::string>{"/opt/skarvel/skarvel", "--verificar-inicio"}));
  // The flag counts only as the exact, whole argument.
  EXPECT_FALSE(asks_start_check(std::vector<std::string>{"/opt/skarvel/skarvel", "--verificar-inicio=1"}));
}

TEST(StartCheck, ProgramEndingMeanwhileStopsItAtOnce) {
  TempDir dir;
  const auto program = script(dir / "skarvel", "sleep 600\n");
  int asked = 0;
  // The callback returns true on its third call. The check then ends with its fixed message long
  // before the 60 s limit, and the sleeping script is stopped.
  const auto checked = run_start_check(program, 60s, [&] { return ++asked == 3; });
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "o programa foi fechado durante a verificacao");
}

// The started program reads the line given as its descriptor 3: what it got
// tells whether the go-ahead came.
TEST(NewProgramStart, TheGoAheadWaitsForTheRecordThatNamesTheProgram) {
  // Runs once with the record accepted and once with it refused. The script copies one byte read
  // from descriptor 3 into got.
  for (const bool recorded : {true, false}) {
    TempDir dir;
    const fs::path got = dir / "got";
    const auto program = script(dir / "skarvel", "head -c 1 <&3 > " + got.string() + "\n");
    int let_go = 0, taken_back = 0;
    std::int32_t recorded_pid = 0;
    ProgramRole role;
    role.let_go = [&] { ++let_go; };
    role.take_back = [&] { ++taken_back; };
    HandoverStart site;
    site.folder = dir.path();
    // Records the pid it was given and reports the record as written or not, as the loop chooses.
    site.record_started = [&](std::int32_t pid) {
      recorded_pid = pid;
      return recorded;
    };
    const auto started = start_new_program(program, {}, site, role, 10s);
    // Fails in both runs: the script exits after its read without ever reporting that it is set
    // up.
    ASSERT_FALSE(started) << "it never reports its set-up";
    EXPECT_GT(recorded_pid, 0);
    // let_go and take_back each run exactly once, whether or not the record was written.
    EXPECT_EQ(let_go, 1);
    EXPECT_EQ(taken_back, 1);
    if (recorded) {
      // The go-ahead byte arrived, and the script then exited 0.
      EXPECT_EQ(slurp(got), "g");
      EXPECT_EQ(started.error(), "saiu com o codigo 0");
    } else {
      // No go-ahead byte was written, so head wrote nothing; the started process must be gone
      // afterwards.
      EXPECT_EQ(slurp(got), "") << "the go-ahead went to a program no record names";
      EXPECT_EQ(started.error(), "o registro da troca nao pode ser gravado");
      EXPECT_FALSE(process_exists(recorded_pid)) << "the unrecorded program runs on";
    }
  }
}
