#include "platform/spawn_with_input.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "common/file_io.hpp"

extern char** environ;

namespace {

std::expected<std::int32_t, int> spawn(const std::vector<std::string>& argv, std::string_view input,
                                       bool hold_input) {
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
  if (!hold_input) ::close(pipe_fds[1]);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_init(&actions);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // dup2 clears close-on-exec on the copy, so only standard input survives.
  ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, raw[0], &actions, &attr, raw.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[0]);
  if (error != 0) {
    if (hold_input) ::close(pipe_fds[1]);
    return std::unexpected(error);
  }
  // A held writing end is never closed here: the kernel closes it when this
  // image exits or is replaced, and that end of file is the point.
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
  return pid;
}

}  // namespace

std::expected<std::int32_t, int> spawn_with_input(const std::vector<std::string>& argv, std::string_view input) {
  return spawn(argv, input, false);
}

std::expected<std::int32_t, int> spawn_with_held_input(const std::vector<std::string>& argv,
                                                       std::string_view input) {
  return spawn(argv, input, true);
}
