#include "app/setup/program_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/flags.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

// The program's own wiring on a fake shell: the windows it builds and the
// lock-down thread's work 1.2 s later.
// The set-up starts every reader's thread, and those never end: like the
// program, the check ends its process at once, before static destructors
// could pull anything from under them. It runs in a child process of its own
// so the rest of the test program goes on.
void build_windows_and_lock_down_later() {
  // No session bus and no display: no tray icon and no hot key, the rest as usual.
  ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  ScopedEnv no_display("DISPLAY", std::nullopt);
  // The threads started here are never joined, so what they reach outlives the test.
  // The process ends without destructors, so its files go in the test
  // program's home, which the parent process removes once it ends.
  static const fs::path dir = [] {
    const fs::path folder = fs::path(std::getenv("HOME")) / "program-setup";
    fs::create_directories(folder);
    return folder;
  }();
  static fakes::FakeShell shell;
  static AppState state{std::make_shared<SettingsStore>(dir / "settings.json", default_settings()), {}, {}};
  static auto live = live::make_services(shell, state);
  static auto gate = gate::make_services(state);
  shell.add_window("main").handle = 77;

  // The real gate would talk to the maker's services from its own thread.
  setup_program(shell, state, false, {*live, *gate, nullptr});

  EXPECT_EQ(MAIN_HWND.load(), 77u);
  for (const char* label : {"minimap", "coords", "stats", "tabbtn", "abertura"})
    EXPECT_TRUE(shell.has_window(label)) << label;
  const auto& minimap = shell.windows.at("minimap").options;
  EXPECT_TRUE(minimap.url.ends_with("overlay/minimap.html?id=minimap")) << minimap.url;
  EXPECT_FALSE(minimap.visible);
  EXPECT_TRUE(minimap.click_through && minimap.always_on_top && minimap.transparent);
  EXPECT_EQ(minimap.x, 1920 - 306 - 10);
  EXPECT_EQ(minimap.y, 10);
  EXPECT_TRUE(shell.windows.at("minimap").ignore_cursor);

  const auto locked = [] {
    std::vector<std::string> out;
    for (const auto& op : shell.ops)
      if (op.starts_with("lock_down_webview ")) out.push_back(op.substr(18));
    return out;
  };
  EXPECT_TRUE(locked().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(locked(), (std::vector<std::string>{"main", "minimap", "coords", "stats", "tabbtn"}));
  std::fflush(nullptr);
  std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(ProgramSetup, BuildsItsWindowsAndLocksDownTheWebViewsLater) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_windows_and_lock_down_later(), ::testing::ExitedWithCode(0), "");
}
