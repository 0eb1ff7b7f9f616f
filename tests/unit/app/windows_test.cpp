/*
 * Drives window handling through FakeShell, which keeps window state by label and records each
 * operation as a string in ops. The fixture resets the global flags before every test and installs
 * window services whose first callback counts sends and whose second reports whether the game
 * runs. The tests cover how page_url picks its scheme, when show_main_window builds the abertura
 * window instead of showing main, how close, minimise, restore and focus events on main move
 * MAIN_VISIBLE and MAIN_COVERED, and how main returns when the tray goes away.
 */
#include "app/windows.hpp"

#include <gtest/gtest.h>

#include "core/flags.hpp"
#include "core/log.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace {

using fakes::FakeShell;
using Ops = std::vector<std::string>;

struct WindowsTest : ::testing::Test {
  FakeShell shell;
  // Counts calls to the first window service; every expected send in the tests is checked against
  // this.
  int sends = 0;
  // Value the second service returns, so a case can pretend the game is running.
  bool game = false;
  TempDir pages;
  // Points the resource directory at pages, so page_url finds or misses the main page there.
  ScopedEnv resources{"SKARVEL_RESOURCE_DIR", pages.path().string()};
  TempDir data;
  // Points XDG_DATA_HOME at a temporary directory, so anything the code writes under the data home
  // stays out of the user's files.
  ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};

  void SetUp() override {
    // These flags are globals that outlive a test, so each test starts with the gate not passed,
    // no pending close, main hidden and uncovered, and no window handle.
    GATE_PASSED = false;
    ABERTURA_CLOSE_PENDING = false;
    MAIN_VISIBLE = false;
    MAIN_COVERED = false;
    MAIN_HWND = 0;
    // The fourth service is left null here, and with it a close request on main hides the window
    // rather than minimising it.
    set_window_services({[this] { ++sends; }, [this] { return game; }, nullptr, nullptr});
    // An installed renderer/index.html makes page_url pick the first scheme.
    spit(pages / "renderer/index.html", "main");
  }
  // Clears the services so their lambdas, which capture this fixture, are never called after it is
  // gone.
  void TearDown() override { set_window_services({}); }
};

// The scheme follows whether renderer/index.html exists; once it is removed, both pages switch to
// the second scheme and the query string is kept.
TEST_F(WindowsTest, PageUrlDependsOnTheInstalledMainPage) {
  EXPECT_EQ(page_url("abertura/index.html"), "zorb://localhost/abertura/index.html");
  EXPECT_EQ(page_url("renderer/index.html?painel=1"), "zorb://localhost/renderer/index.html?painel=1");
  fs::remove(pages / "renderer/index.html");
  EXPECT_EQ(page_url("abertura/index.html"), "zorbapp://localhost/abertura/index.html");
  EXPECT_EQ(page_url("renderer/index.html?painel=1"), "zorbapp://localhost/renderer/index.html?painel=1");
}

// Before the gate passes, show_main_window leaves main alone, builds the abertura window with
// these fixed options, sends nothing and keeps MAIN_VISIBLE false.
TEST_F(WindowsTest, BeforeTheGatePassesTheGateWindowOpensInstead) {
  shell.add_window("main");
  show_main_window(shell);
  ASSERT_TRUE(shell.has_window("abertura"));
  const auto& gate = shell.windows.at("abertura");
  EXPECT_EQ(gate.options.url, "zorb://localhost/abertura/index.html");
  EXPECT_EQ(gate.options.title, "Skarvel");
  EXPECT_EQ(gate.options.width, 360);
  EXPECT_EQ(gate.options.height, 440);
  EXPECT_TRUE(gate.options.center && gate.options.transparent && gate.options.visible);
  EXPECT_FALSE(gate.options.resizable || gate.options.decorations || gate.options.shadow);
  EXPECT_TRUE(gate.options.focus && gate.options.always_on_top);
  EXPECT_FALSE(MAIN_VISIBLE);
  EXPECT_EQ(sends, 0);
}

// Focus and always_on_top are on when the game is not running or when main exists and is visible;
// with the game running and main missing or hidden, both are off.
TEST_F(WindowsTest, GateWindowFocusNeverLeavesTheGameForAHiddenMainWindow) {
  struct Case {
    bool game, main_exists, main_visible, focus;
  };
  for (const Case c : {Case{false, false, false, true}, Case{true, false, false, false},
                       Case{true, true, false, false}, Case{true, true, true, true}}) {
    // A fresh shell per case, so an abertura window built in one case is never reused by the next.
    FakeShell fresh;
    game = c.game;
    if (c.main_exists) fresh.add_window("main").visible = c.main_visible;
    show_abertura(fresh);
    const auto& o = fresh.windows.at("abertura").options;
    EXPECT_EQ(o.focus, c.focus) << c.game << c.main_exists << c.main_visible;
    EXPECT_EQ(o.always_on_top, c.focus);
  }
}

// An abertura window that already exists is unminimised and shown, not rebuilt, and its pending
// close is cancelled; passing true adds a focus step.
TEST_F(WindowsTest, ExistingGateWindowIsShownAndItsPendingCloseCancelled) {
  shell.add_window("abertura").options.always_on_top = true;
  ABERTURA_CLOSE_PENDING = true;
  EXPECT_TRUE(open_abertura_window(shell, false));
  EXPECT_FALSE(ABERTURA_CLOSE_PENDING);
  EXPECT_EQ(shell.ops, (Ops{"unminimize abertura", "show abertura"}));
  EXPECT_TRUE(shell.windows.at("abertura").options.always_on_top);  // left as built
  shell.ops.clear();
  EXPECT_TRUE(open_abertura_window(shell, true));
  EXPECT_EQ(shell.ops, (Ops{"unminimize abertura", "show abertura", "focus abertura"}));
}

// A failed build returns false, still clears the pending close and writes a line tagged [portao]
// to app.log.
TEST_F(WindowsTest, FailedGateWindowBuildIsReported) {
  shell.fail_create = true;
  ABERTURA_CLOSE_PENDING = true;
  EXPECT_FALSE(open_abertura_window(shell, true));
  EXPECT_FALSE(ABERTURA_CLOSE_PENDING);
  EXPECT_NE(slurp(*log_dir() / "app.log").find("[portao] "), std::string::npos);
}

// Once the gate has passed, show_main_window does nothing without a main window; with one, it
// unminimises, shows and focuses it, sets MAIN_VISIBLE, clears MAIN_COVERED and sends once.
TEST_F(WindowsTest, AfterTheGateTheMainWindowComesBackFirstThenSends) {
  GATE_PASSED = true;
  show_main_window(shell);  // no main window: nothing changes
  EXPECT_TRUE(shell.ops.empty());
  EXPECT_FALSE(MAIN_VISIBLE);

  shell.add_window("main").minimized = true;
  MAIN_COVERED = true;
  show_main_window(shell);
  EXPECT_TRUE(MAIN_VISIBLE);
  EXPECT_FALSE(MAIN_COVERED);
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(shell.ops, (Ops{"unminimize main", "show main", "focus main"}));
}

TEST_F(WindowsTest, CloseRequestHidesTheMainWindowAndKeepsItAlive) {
  shell.add_window("main").visible = true;
  MAIN_VISIBLE = true;
  MAIN_COVERED = true;
  // Forwards each shell event to on_main_window_event, as the real shell's handler would.
  const shell::WindowEventHandler handler = [this](std::string_view label, shell::WindowEvent e) {
    on_main_window_event(shell, label, e);
  };
  // Closing main is prevented and the window only hidden; MAIN_VISIBLE drops but MAIN_COVERED is
  // left as it was, and one send happens.
  shell.request_close("main", handler);
  EXPECT_TRUE(shell.close_prevented);
  ASSERT_TRUE(shell.has_window("main"));
  EXPECT_FALSE(shell.is_visible("main"));
  EXPECT_FALSE(MAIN_VISIBLE);
  EXPECT_TRUE(MAIN_COVERED);
  EXPECT_EQ(sends, 1);

  shell.add_window("abertura").visible = true;
  // Labels other than main are not intercepted, so their close goes through.
  shell.request_close("abertura", handler);  // other windows close as usual
  EXPECT_FALSE(shell.has_window("abertura"));
}

TEST_F(WindowsTest, CloseRequestWithoutATrayHostMinimisesInsteadOfHiding) {
  bool host = false;
  // The fourth service now reports whether a tray host exists; while it says false, closing main
  // minimises it so it stays reachable from the taskbar.
  set_window_services({[this] { ++sends; }, [this] { return game; }, nullptr, [&host] { return host; }});
  shell.add_window("main").visible = true;
  MAIN_VISIBLE = true;
  const shell::WindowEventHandler handler = [this](std::string_view label, shell::WindowEvent e) {
    on_main_window_event(shell, label, e);
  };
  shell.request_close("main", handler);
  EXPECT_TRUE(shell.close_prevented);
  EXPECT_EQ(shell.ops, (Ops{"prevent_close main", "minimize main"}));
  EXPECT_TRUE(shell.is_visible("main"));  // still in the taskbar
  EXPECT_TRUE(shell.is_minimized("main"));
  EXPECT_FALSE(MAIN_VISIBLE);
  EXPECT_EQ(sends, 1);

  host = true;  // a tray appeared: the next close hides again
  shell.ops.clear();
  shell.request_close("main", handler);
  EXPECT_EQ(shell.ops, (Ops{"prevent_close main", "hide main"}));
  EXPECT_FALSE(shell.is_visible("main"));
}

// on_tray_gone acts only on a main window that a close request hid: it minimises and then shows
// it. Once main is back, or after show_main_window reopened it, a later call does nothing.
TEST_F(WindowsTest, WhenTheTrayGoesAMainWindowHiddenToItComesBackMinimised) {
  on_tray_gone(shell);  // no main window: nothing
  EXPECT_TRUE(shell.ops.empty());

  shell.add_window("main").visible = true;
  MAIN_VISIBLE = true;
  const shell::WindowEventHandler handler = [this](std::string_view label, shell::WindowEvent e) {
    on_main_window_event(shell, label, e);
  };
  shell.request_close("main", handler);
  shell.ops.clear();
  on_tray_gone(shell);
  EXPECT_EQ(shell.ops, (Ops{"minimize main", "show main"}));
  EXPECT_TRUE(shell.is_visible("main"));  // in the taskbar again
  EXPECT_TRUE(shell.is_minimized("main"));
  EXPECT_FALSE(MAIN_VISIBLE);

  // Back already: a tray that comes and goes again leaves it where it is.
  shell.ops.clear();
  on_tray_gone(shell);
  EXPECT_TRUE(shell.ops.empty());

  // Hidden to the tray, then opened from it: nothing to bring back.
  GATE_PASSED = true;
  shell.request_close("main", handler);
  show_main_window(shell);
  shell.ops.clear();
  on_tray_gone(shell);
  EXPECT_TRUE(shell.ops.empty());
}

// Main events do nothing until MAIN_HWND is non-zero. After that, minimised clears MAIN_VISIBLE
// and leaves MAIN_COVERED, while restored and focused set MAIN_VISIBLE and clear MAIN_COVERED;
// each of the three sends once, so sends reaches 3.
TEST_F(WindowsTest, ResizeMinimiseAndFocusKeepTheFlags) {
  auto& main = shell.add_window("main");
  main.visible = true;
  on_main_window_event(shell, "main", shell::WindowEvent::resized);  // no handle yet: nothing
  EXPECT_EQ(sends, 0);

  MAIN_HWND = 42;
  MAIN_COVERED = true;
  main.minimized = true;
  on_main_window_event(shell, "main", shell::WindowEvent::minimized);
  EXPECT_FALSE(MAIN_VISIBLE);
  EXPECT_TRUE(MAIN_COVERED);  // a minimised window leaves it

  main.minimized = false;
  on_main_window_event(shell, "main", shell::WindowEvent::restored);
  EXPECT_TRUE(MAIN_VISIBLE);
  EXPECT_FALSE(MAIN_COVERED);

  MAIN_VISIBLE = false;
  MAIN_COVERED = true;
  on_main_window_event(shell, "main", shell::WindowEvent::focused);
  EXPECT_TRUE(MAIN_VISIBLE);
  EXPECT_FALSE(MAIN_COVERED);
  EXPECT_EQ(sends, 3);

  // Unfocused, moved and destroyed on main, and any event on another label, must leave sends at 3.
  for (auto e : {shell::WindowEvent::unfocused, shell::WindowEvent::moved, shell::WindowEvent::destroyed}) {
    on_main_window_event(shell, "main", e);
  }
  for (auto e : {shell::WindowEvent::resized, shell::WindowEvent::focused, shell::WindowEvent::close_requested}) {
    on_main_window_event(shell, "minimap", e);
  }
  EXPECT_EQ(sends, 3);
}

}  // namespace
