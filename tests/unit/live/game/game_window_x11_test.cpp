// The game watch's X requests on a real X server (a private Xvfb): windows
// that do not exist or vanish between two requests give empty answers, and
// no X error ends the process.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "live/game/game_monitor.hpp"
#include "live/game/game_window.hpp"
#include "platform/x11_connection.hpp"

namespace {

class PrivateX : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::close(fds[0]);
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (quiet >= 0) ::dup2(quiet, 2);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) GTEST_SKIP() << "no Xvfb here";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid_ = -1;
};

TEST_F(PrivateX, MissingAndVanishingWindowsGiveEmptyAnswers) {
  // A thread of its own, as the loops have: its connection opens here.
  std::thread([] {
    const live::WindowId nothing = 0x3fffff1;
    EXPECT_EQ(live::window_pid(nothing), std::nullopt);
    EXPECT_EQ(live::client_rect_on_screen(nothing), std::nullopt);
    EXPECT_EQ(live::hwnd_visibility(nothing), (std::pair{false, false}));
    EXPECT_EQ(live::find_game_window(1234), std::nullopt);
    EXPECT_FALSE(live::randr_monitors().empty());

    // A window of this process, without _NET_WM_PID, then with it, then gone.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 10, 20, 300, 200, 0, 0, 0);
    XMapWindow(other, w);
    XSync(other, False);
    EXPECT_EQ(live::window_pid(w), std::nullopt);
    const unsigned long pid = 4321;
    XChangeProperty(other, w, XInternAtom(other, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSync(other, False);
    EXPECT_EQ(live::window_pid(w), 4321);
    EXPECT_EQ(live::find_game_window(4321), w) << "no window manager: the root's children";
    const auto rect = live::client_rect_on_screen(w);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->width, 300);
    EXPECT_EQ(live::hwnd_visibility(w), (std::pair{true, false}));
    XDestroyWindow(other, w);
    XSync(other, False);
    EXPECT_EQ(live::client_rect_on_screen(w), std::nullopt);
    EXPECT_EQ(live::hwnd_visibility(w), (std::pair{false, false}));
    EXPECT_EQ(live::find_game_window(4321), std::nullopt);
    XCloseDisplay(other);
    EXPECT_NE(thread_display(), nullptr) << "the connection survived its errors";
  }).join();
}

}  // namespace
