#pragma once
// Processes: waiting for one to end, starting programs with argument vectors
// (never through a shell), and the running program's own path.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

// Waits until the process ends or `timeout` passes, on a process handle
// (pidfd), so a reused id is never mistaken for the process. Returns at once
// when there is no such process. True when it ended within the time.
bool wait_for_process_exit(std::int32_t pid, std::chrono::milliseconds timeout);

// Whether a process with this id exists (one call, no /proc path to walk).
// An id that is not a single process's (0, negative, or past the system's
// range, which would name a process group once narrowed) exists for none.
bool process_exists(std::int64_t pid);

// Starts `argv[0]` (a path, or a name looked up in PATH when it holds no "/")
// with `argv`, in `cwd` when given, in a session of its own, with its
// standard streams on /dev/null and every signal disposition at its default. It is
// not waited for; it is reaped in the background. Returns its id, or the
// errno of the failure (a missing or non-executable program included).
std::expected<std::int32_t, int> spawn_detached(const std::vector<std::string>& argv,
                                                const std::optional<fs::path>& cwd = std::nullopt);

// Like spawn_detached (argv[0] a path), for what must not appear on a command
// line (any local user can read those): `input` is written to the program's
// standard input, which then stays open until this process image ends. Its
// writing end is held close-on-exec, so the program reads end of file when
// this process exits or replaces its image (a restart keeps the process id,
// which a watch by id cannot see). `input` must fit a pipe's atomic write.
// A thread of its own reaps the program when it ends (no zombie), closes the
// held end, then hands `ended` the exit status (128 + the signal that ended
// it), on that thread.
std::expected<std::int32_t, int> spawn_with_held_input(const std::vector<std::string>& argv,
                                                       std::string_view input,
                                                       std::function<void(int status)> ended = {});

// What a watched program gets besides its arguments: a descriptor of ours
// that becomes its descriptor 3 (the only one it inherits), and variables
// added to its environment.
struct StartExtras {
  int pass_fd = -1;
  std::vector<std::string> env;
};

// A program started like spawn_detached that this process watches instead of
// reaping it in the background: its end can be waited for with a time limit,
// with its exit status, and it can be ended with everything it started in
// its session. It is reaped only when ended here or dropped, so until then
// neither its id nor its process group's can be reused, and ending them never
// hits another process. Dropped while it runs, it runs on and is reaped in the
// background when it ends.
class WatchedProgram {
 public:
  WatchedProgram(WatchedProgram&& other) noexcept;
  WatchedProgram& operator=(WatchedProgram&&) = delete;
  WatchedProgram(const WatchedProgram&) = delete;
  WatchedProgram& operator=(const WatchedProgram&) = delete;
  ~WatchedProgram();

  std::int32_t pid() const { return pid_; }
  // Its exit status (as run_and_wait gives it) once it has ended, waiting up
  // to `timeout` for that; nothing while it still runs.
  std::optional<int> wait_end(std::chrono::milliseconds timeout);
  // Ends it and every process left in its process group (SIGKILL), unless it
  // had ended on its own, then reaps it: its status. A program that ended
  // may have left children behind, and those are ended too.
  int end_with_group();

 private:
  friend std::expected<WatchedProgram, int> start_watched(const std::vector<std::string>&,
                                                          const std::optional<fs::path>&, const StartExtras&);
  WatchedProgram(std::int32_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  std::int32_t pid_;
  int pidfd_;
  std::optional<int> status_;
  bool reaped_ = false;
};

std::expected<WatchedProgram, int> start_watched(const std::vector<std::string>& argv,
                                                 const std::optional<fs::path>& cwd = std::nullopt,
                                                 const StartExtras& extras = {});

// The start time of a process (clock ticks after boot, /proc/<pid>/stat's
// 22nd field): with its id, it names one process for good. Nothing when there
// is no such process.
std::optional<std::uint64_t> process_start_ticks(std::int32_t pid);

// Ends (SIGKILL) the process group led by the process with this id and start
// time, when that very process still runs, and waits up to `timeout` for the
// leader's end. False when it was not running (nothing was sent).
bool end_process_group(std::int32_t pid, std::uint64_t start_ticks, std::chrono::milliseconds timeout);

// Runs a program like spawn_detached, but waits for it: its exit status,
// 128 + the signal that ended it, or the errno of the failure to start it as
// a negative number.
int run_and_wait(const std::vector<std::string>& argv, const std::optional<fs::path>& cwd = std::nullopt);

// The running program's full path, or nothing when it cannot be read.
std::optional<fs::path> current_executable();

// What /proc/<pid>/stat says of a process: its state letter ('Z' for a
// zombie), its parent's id and, when the line reaches it, its start time.
// Nothing when the text is not such a line.
struct ProcStat {
  char state = '?';
  std::int32_t parent = 0;
  std::optional<std::uint64_t> start_ticks;
};
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// The ids of this process's children, zombies included, from /proc.
std::vector<std::int32_t> child_processes();

// A restart replaces the program image in place (same process id), so the
// children the old image started stay children of the new one, which knows
// nothing of them: when they end they would stay zombies. This reaps every
// child the process has at the moment of the call, in the background, as each
// ends. Call it first thing in main, before the program starts any child of
// its own; in a fresh start there are none and it does nothing.
void reap_inherited_children();
