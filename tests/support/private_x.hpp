#pragma once
// A private Xvfb for tests that need a real X server, started on a free
// display number and pointed to by $DISPLAY; optionally with a compositor.
// `ok()` is false when no Xvfb can run here (the test then skips).

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace test_support {

class PrivateXServer {
 public:
  explicit PrivateXServer(const std::string& screen = "800x600x24") {
    int fds[2];
    if (::pipe(fds) != 0) return;
    server_ = ::fork();
    if (server_ < 0) return;
    if (server_ == 0) {
      ::close(fds[0]);
      quiet();
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
  }
  ~PrivateXServer() {
    for (const pid_t pid : {compositor_, server_}) {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

  // Starts xcompmgr in manual (-n: no shadows) mode; false when it cannot.
  bool start_compositor() {
    compositor_ = ::fork();
    if (compositor_ < 0) return false;
    if (compositor_ == 0) {
      quiet();
      ::execlp("xcompmgr", "xcompmgr", "-n", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Give it a moment to redirect the windows; a dead child means no compositor.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    int status = 0;
    return ::waitpid(compositor_, &status, WNOHANG) == 0;
  }

 private:
  static void quiet() {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
  }
  pid_t server_ = -1;
  pid_t compositor_ = -1;
  std::string display_;
};

}  // namespace test_support
