// The game watch's X requests on a real X server (a private Xvfb): windows
// that do not exist or vanish between two requests give empty answers, and
// no X error ends the process.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "live/game/game_monitor.hpp"
#include "live/game/game_window.hpp"
#include "platform/x11_connection.hpp"

namespace {

// SetUp starts a private Xvfb and points DISPLAY at it. TearDown stops it and reaps it.
class PrivateX : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    // Xvfb writes its display number to the write end of this pipe, which `-displayfd` names.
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
    // The parent has closed its copy of the write end. If Xvfb cannot be run, the child's `_exit`
    // closes the last write end, the read hits end of file and `number` stays empty.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) GTEST_SKIP() << "no Xvfb here";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override {
    // This guard also covers a SetUp that failed before the fork.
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
    // No window with this id is created here, so every query about it must come back empty.
    const live::WindowId nothing = 0x3fffff1;
    EXPECT_EQ(live::window_pid(nothing), std::nullopt);
    EXPECT_EQ(live::client_rect_on_screen(nothing), std::nullopt);
    EXPECT_EQ(live::hwnd_visibility(nothing), (std::pair{false, false}));
    EXPECT_EQ(live::find_game_window(1234), std::nullopt);
    // Xvfb's single screen must still give at least one monitor.
    EXPECT_FALSE(live::randr_monitors().empty());

    // A window of this process, without _NET_WM_PID, then with it, then gone.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 10, 20, 300, 200, 0, 0, 0);
    XMapWindow(other, w);
    // The sync makes the server handle the requests before the code under test asks on its own
    // connection.
    XSync(other, False);
    EXPECT_EQ(live::window_pid(w), std::nullopt);
    // For format 32, Xlib takes the property data as an array of long, hence `unsigned long`.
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
    // Once the window is destroyed, each query gives an empty answer instead of an X error.
    EXPECT_EQ(live::client_rect_on_screen(w), std::nullopt);
    EXPECT_EQ(live::hwnd_visibility(w), (std::pair{false, false}));
    EXPECT_EQ(live::find_game_window(4321), std::nullopt);
    XCloseDisplay(other);
    // The thread's own connection is still open after the failed requests.
    EXPECT_NE(thread_display(), nullptr) << "the connection survived its errors";
  }).join();
}

// The watch hears changes on a connection of its own, a moment after
// another connection made them.
template <typename Ask>
bool comes_to(Ask ask, std::pair<bool, bool> expected) {
  // Polls every 5 ms for up to 5 s and returns false if the expected pair never comes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ask() != expected) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(PrivateX, VisibilityIsReadAgainOnlyAfterTheWindowOrATopLevelWindowChanged) {
  std::thread([] {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window root = DefaultRootWindow(other);
    const Window frame = XCreateSimpleWindow(other, root, 0, 0, 400, 300, 0, 0, 0);
    // `w` is a child of `frame`, the way a window manager reparents a client into its frame.
    const Window w = XCreateSimpleWindow(other, frame, 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(other, w);
    XMapWindow(other, frame);
    XSync(other, False);
    const auto ask = [w] { return live::hwnd_visibility(w); };
    EXPECT_EQ(ask(), (std::pair{true, false}));

    // Repeated asks with nothing changed must not raise this read counter.
    const auto reads = live::visibility_reads();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ask(), (std::pair{true, false}));
    EXPECT_EQ(live::visibility_reads(), reads) << "nothing changed: no round trip";

    // A type of 0 uses the property's own atom as its type, as WM_STATE is written.
    const auto set_state = [&](const char* name, Atom type, unsigned long value) {
      const Atom property = XInternAtom(other, name, False);
      XChangeProperty(other, w, property, type ? type : property, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&value), 1);
      XSync(other, False);
    };
    // Each change of the window itself or of its frame, as a window manager
    // makes them.
    XUnmapWindow(other, frame);
    XSync(other, False);
    EXPECT_TRUE(comes_to(ask, {false, false})) << "the frame hidden hides its client";
    XMapWindow(other, frame);
    XSync(other, False);
    EXPECT_TRUE(comes_to(ask, {true, false}));
    XUnmapWindow(other, w);
    XSync(other, False);
    EXPECT_TRUE(comes_to(ask, {false, false}));
    // `w` is unmapped at this point, yet an iconic WM_STATE makes it count as shown and minimised.
    set_state("WM_STATE", 0, IconicState);
    EXPECT_TRUE(comes_to(ask, {true, true})) << "minimised still counts as shown";
    set_state("WM_STATE", 0, NormalState);
    XMapWindow(other, w);
    XSync(other, False);
    EXPECT_TRUE(comes_to(ask, {true, false}));
    // This replaces the whole `_NET_WM_STATE` list with the one hidden atom.
    set_state("_NET_WM_STATE", XA_ATOM, XInternAtom(other, "_NET_WM_STATE_HIDDEN", False));
    EXPECT_TRUE(comes_to(ask, {true, true}));
    // Destroying the frame also destroys its child `w`.
    XDestroyWindow(other, frame);
    XSync(other, False);
    EXPECT_TRUE(comes_to(ask, {false, false})) << "gone";
    XCloseDisplay(other);
  }).join();
}

TEST_F(PrivateX, AWaitForAHiddenWindowEndsWhenItIsShownAndNotBefore) {
  std::thread([] {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 300, 200, 0, 0, 0);
    XSync(other, False);
    // The window was never mapped, so it starts out hidden.
    EXPECT_EQ(live::hwnd_visibility(w), (std::pair{false, false}));
    using clock = std::chrono::steady_clock;

    auto began = clock::now();
    live::wait_visibility_change(w, std::chrono::milliseconds(300));
    // With nothing changing, the wait runs its full timeout. The 250 ms bound leaves slack under
    // the 300 ms asked for.
    EXPECT_GE(clock::now() - began, std::chrono::milliseconds(250)) << "nothing changed: the whole wait";

    // After 100 ms, a separate thread maps the window while the wait below is running.
    std::thread show([other, w] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      XMapWindow(other, w);
      XSync(other, False);
    });
    began = clock::now();
    // The 60 s timeout is far above the 30 s bound, so passing shows that the change ended the
    // wait, not the timeout.
    live::wait_visibility_change(w, std::chrono::seconds(60));
    EXPECT_LT(clock::now() - began, std::chrono::seconds(30)) << "shown: the wait ends";
    show.join();
    EXPECT_TRUE(comes_to([w] { return live::hwnd_visibility(w); }, {true, false}));
    XCloseDisplay(other);
  }).join();
}

}  // namespace
