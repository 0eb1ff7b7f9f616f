#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <system_error>

#include <climits>
#include <limits>
#include <thread>

#include "common/file_io.hpp"

extern char** environ;

namespace {

int pidfd_open(std::int32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -errno;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

// Builds the spawn attributes once per start: new session, default signal
// dispositions, nothing blocked, standard streams on /dev/null.
class SpawnSetup {
 public:
  // `input`: a descriptor to become the program's standard input instead of /dev/null.
  explicit SpawnSetup(const std::optional<fs::path>& cwd, int input = -1, const StartExtras& extras = {}) {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attr_, &all);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Detached: no terminal or pipe of ours is held open by the new program.
    // dup2 clears close-on-exec on the copy, so only standard input survives.
    if (input >= 0) ::posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO);
    else ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (cwd) ::posix_spawn_file_actions_addchdir_np(&actions_, cwd->c_str());
    // dup2 clears close-on-exec on the copy (glibc does so even when the
    // descriptor already is 3), so this one is inherited and no other.
    if (extras.pass_fd >= 0) ::posix_spawn_file_actions_adddup2(&actions_, extras.pass_fd, 3);
    for (char** entry = environ; entry && *entry; ++entry) {
      const std::string_view text(*entry);
      const auto name = text.substr(0, text.find('=') + 1);
      const bool replaced = std::ranges::any_of(extras.env, [&](const std::string& e) { return e.starts_with(name); });
      if (!replaced) env_.push_back(*entry);
    }
    for (const auto& e : extras.env) env_.push_back(const_cast<char*>(e.c_str()));
    env_.push_back(nullptr);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child's id, or the errno of the failure.
  std::expected<pid_t, int> start(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected(EINVAL);
    std::vector<char*> raw;
    raw.reserve(argv.size() + 1);
    for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, raw[0], &actions_, &attr_, raw.data(), env_.data());
    if (error != 0) return std::unexpected(error);
    return pid;
  }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  std::vector<char*> env_;
};

}  // namespace

bool wait_for_process_exit(std::int32_t pid, std::chrono::milliseconds timeout) {
  if (pid <= 0) return true;
  const int fd = pidfd_open(pid);
  if (fd < 0) return true;  // already gone
  pollfd pfd{fd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready > 0) {
      ended = true;
      break;
    }
    if (ready == 0 || errno != EINTR) break;
  }
  ::close(fd);
  return ended;
}

bool process_exists(std::int64_t pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::expected<std::int32_t, int> spawn_detached(const std::vector<std::string>& argv,
                                                const std::optional<fs::path>& cwd) {
  SpawnSetup setup(cwd);
  const auto pid = setup.start(argv);
  if (!pid) return std::unexpected(pid.error());
  // Reap it whenever it ends, so no zombie is left behind; without a thread
  // the child simply stays a zombie until this process ends.
  try {
    std::thread([child = *pid] { wait_status(child); }).detach();
  } catch (const std::system_error&) {
  }
  return *pid;
}

std::expected<std::int32_t, int> spawn_with_held_input(const std::vector<std::string>& argv,
                                                       std::string_view input,
                                                       std::function<void(int status)> ended) {
  if (argv.empty() || input.size() > PIPE_BUF) return std::unexpected(EINVAL);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  // Written before the program exists, while our read end is still open: the
  // write can neither block nor raise SIGPIPE, however soon the program ends.
  if (!write_all(pipe_fds[1], input)) {
    const int failure = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::unexpected(failure);
  }
  std::expected<pid_t, int> pid = std::unexpected(EINVAL);
  {
    SpawnSetup setup(std::nullopt, pipe_fds[0]);
    pid = setup.start(argv);
  }
  ::close(pipe_fds[0]);
  if (!pid) {
    ::close(pipe_fds[1]);
    return std::unexpected(pid.error());
  }
  // The writing end stays open while the program runs: the kernel closes it
  // when this image exits or is replaced, and that end of file is the point.
  // Once the program has ended nobody reads it any more.
  try {
    std::thread([child = *pid, held = pipe_fds[1], ended = std::move(ended)] {
      const int status = wait_status(child);
      ::close(held);
      if (ended) ended(status);
    }).detach();
  } catch (const std::system_error&) {
  }
  return *pid;
}

std::expected<WatchedProgram, int> start_watched(const std::vector<std::string>& argv,
                                                 const std::optional<fs::path>& cwd, const StartExtras& extras) {
  SpawnSetup setup(cwd, -1, extras);
  const auto pid = setup.start(argv);
  if (!pid) return std::unexpected(pid.error());
  // Our own unreaped child: the id is its own until we reap it.
  return WatchedProgram(*pid, pidfd_open(*pid));
}

WatchedProgram::WatchedProgram(WatchedProgram&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), status_(other.status_), reaped_(other.reaped_) {
  other.pid_ = 0;
  other.pidfd_ = -1;
}

WatchedProgram::~WatchedProgram() {
  if (pidfd_ >= 0) ::close(pidfd_);
  if (pid_ <= 0 || reaped_) return;
  try {
    std::thread([child = pid_] { wait_status(child); }).detach();
  } catch (const std::system_error&) {
  }
}

std::optional<int> WatchedProgram::wait_end(std::chrono::milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Seen but not reaped: its process group stays ours to end until then.
    siginfo_t info{};
    const int seen = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (seen == 0 && info.si_pid == pid_) {
      status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
      return status_;
    }
    if (seen < 0 && errno != EINTR) {
      status_ = -errno;
      reaped_ = true;  // nothing of ours to reap
      return status_;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Woken by its end through the process handle; without one, in short steps.
    if (pidfd_ >= 0) {
      pollfd pfd{pidfd_, POLLIN, 0};
      (void)::poll(&pfd, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
  }
}

int WatchedProgram::end_with_group() {
  if (pid_ <= 0) return -ECHILD;  // moved from
  // The program was started in a session of its own, so its id is its
  // process group's; unreaped, that group cannot be anyone else's.
  if (!reaped_) ::kill(-pid_, SIGKILL);
  if (!status_ && !reaped_) ::kill(pid_, SIGKILL);
  while (!wait_end(std::chrono::milliseconds(1000))) {
  }
  if (!reaped_) {
    int ignored = 0;
    while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  return *status_;
}

std::optional<std::uint64_t> process_start_ticks(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto text = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  const auto stat = text ? parse_proc_stat(*text) : std::nullopt;
  return stat ? stat->start_ticks : std::nullopt;
}

bool end_process_group(std::int32_t pid, std::uint64_t start_ticks, std::chrono::milliseconds timeout) {
  if (pid <= 1) return false;
  const int fd = pidfd_open(pid);
  if (fd < 0) return false;
  // The id names the process it named when the start time still matches.
  if (process_start_ticks(pid) != start_ticks) {
    ::close(fd);
    return false;
  }
  ::kill(-pid, SIGKILL);
  (void)::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
  pollfd pfd{fd, POLLIN, 0};
  (void)::poll(&pfd, 1, static_cast<int>(timeout.count()));
  ::close(fd);
  return true;
}

int run_and_wait(const std::vector<std::string>& argv, const std::optional<fs::path>& cwd) {
  SpawnSetup setup(cwd);
  const auto pid = setup.start(argv);
  if (!pid) return -pid.error();
  return wait_status(*pid);
}

std::optional<fs::path> current_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  // "pid (name) state ppid ...": the name may hold blanks and parentheses,
  // so the fields are counted from the last ")".
  const auto close = text.rfind(')');
  if (close == std::string_view::npos || text.find('(') > close) return std::nullopt;
  std::string_view rest = text.substr(close + 1);
  if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
  ProcStat stat;
  stat.state = rest[1];
  rest.remove_prefix(3);
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), stat.parent);
  if (error != std::errc() || end == rest.data() || (end != rest.data() + rest.size() && *end != ' ' && *end != '\n')) {
    return std::nullopt;
  }
  // The parent is field 4; the start time, field 22, is read when the line has it.
  rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
  for (int field = 4; field < 21; ++field) {
    const auto blank = rest.find(' ', 1);
    if (rest.empty() || rest[0] != ' ' || blank == std::string_view::npos) return stat;
    rest.remove_prefix(blank);
  }
  if (rest.size() < 2 || rest[0] != ' ') return stat;
  rest.remove_prefix(1);
  std::uint64_t ticks = 0;
  const auto [ticks_end, ticks_error] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
  if (ticks_error == std::errc() && ticks_end != rest.data() &&
      (ticks_end == rest.data() + rest.size() || *ticks_end == ' ' || *ticks_end == '\n')) {
    stat.start_ticks = ticks;
  }
  return stat;
}

std::vector<std::int32_t> child_processes() {
  std::vector<std::int32_t> out;
  const auto self = static_cast<std::int32_t>(::getpid());
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::int32_t pid = 0;
    const auto [last, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || last != name.data() + name.size()) continue;
    const auto text = read_file(it->path() / "stat");  // gone meanwhile: skipped
    if (!text) continue;
    if (const auto stat = parse_proc_stat(*text); stat && stat->parent == self) out.push_back(pid);
  }
  return out;
}

void reap_inherited_children() {
  for (const auto child : child_processes()) {
    try {
      std::thread([child] { wait_status(child); }).detach();
    } catch (const std::system_error&) {
      // Without a thread the child stays a zombie until this process ends.
    }
  }
}
