#include "app/hotkey.hpp"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool...) must come after the test framework.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;

bool on_path(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A private X server on a display number it picks itself.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The server writes its display number and a line feed once it is ready.
    std::string number;
    char ch = 0;
    while (pid_ > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
    close(fds[0]);
    if (!number.empty() && ch == '\n') name_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return !name_.empty(); }
  const char* name() const { return name_.c_str(); }

  // Presses the keys through the XTEST extension, as a user would.
  void press(const char* keys, const char* action = "key") const {
    const std::string display = std::string("DISPLAY=") + name_;
    const char* argv[] = {"xdotool", action, keys, nullptr};
    const char* env[] = {display.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdotool", nullptr, nullptr, const_cast<char**>(argv), const_cast<char**>(env)) == 0) {
      waitpid(child, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = 0;
  std::string name_;
};

bool wait_for(const std::atomic<int>& value, int wanted, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (value.load() < wanted) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class HotkeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  }
  Xvfb server;
};

TEST_F(HotkeyTest, EachPressOfCtrlShiftRCallsOnce) {
  std::atomic<int> presses{0};
  std::jthread loop([&](std::stop_token stop) { run_rotation_hotkey(server.name(), [&] { ++presses; }, stop); });
  // The grab is in place shortly after the thread starts; a press before it is lost.
  bool first = false;
  for (int attempt = 0; attempt < 20 && !first; ++attempt) {
    server.press("ctrl+shift+r");
    first = wait_for(presses, 1, 250ms);
  }
  ASSERT_TRUE(first);
  server.press("ctrl+shift+r");
  EXPECT_TRUE(wait_for(presses, 2, 2s));
  server.press("ctrl+r");
  server.press("shift+r");
  server.press("r");
  server.press("ctrl+shift+t");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(presses.load(), 2);

  // Caps Lock on does not hide the combination.
  server.press("Caps_Lock");
  server.press("ctrl+shift+r");
  EXPECT_TRUE(wait_for(presses, 3, 2s));
  server.press("Caps_Lock");

  // Held down past the key repeat delay, it still counts once.
  server.press("ctrl+shift+r", "keydown");
  std::this_thread::sleep_for(800ms);
  server.press("ctrl+shift+r", "keyup");
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(presses.load(), 4);
}

TEST_F(HotkeyTest, ACombinationHeldByAnotherClientLeavesTheHotKeyAbsent) {
  Display* other = XOpenDisplay(server.name());
  ASSERT_NE(other, nullptr);
  XGrabKey(other, XKeysymToKeycode(other, XK_r), ControlMask | ShiftMask, DefaultRootWindow(other), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  int presses = 0;
  const auto start = std::chrono::steady_clock::now();
  run_rotation_hotkey(server.name(), [&] { ++presses; });  // returns on its own, no stop needed
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(presses, 0);
  XCloseDisplay(other);
}

TEST(Hotkey, AnUnreachableDisplayEndsTheLoopQuietly) {
  int presses = 0;
  run_rotation_hotkey(":4093", [&] { ++presses; });
  EXPECT_EQ(presses, 0);
}

}  // namespace
