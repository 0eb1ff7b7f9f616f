/*
 * Tests for the window builtins, run against FakeHost with facts set in SetUp: scale 2.0, a title,
 * visible, undecorated, and positions and sizes. Title-bar operations are expected to log one line
 * naming the calling window, while queries return the facts and log nothing. Another test checks
 * that the internal maximize toggle leaves a non-resizable window alone. A last test checks that
 * ungranted windows and unlisted operations get a "command … not allowed" error without touching
 * the host.
 */
#include <gtest/gtest.h>

#include "fake_host.hpp"

namespace shell::builtins {
namespace {

using testing::Case;
using testing::FakeHost;
using testing::Rejected;

struct WindowBuiltins : ::testing::Test {
  FakeHost host;
  Builtins calls{host, {"Skarvel", "2.7.0", "com.skarvel.app"}, testing::granted};

  void SetUp() override {
    host.facts.title = "Skarvel";
    host.facts.visible = true;
    host.facts.decorated = false;
    host.facts.scale = 2.0;
    host.facts.inner_position = {10, 20};
    // An outer x of 2000 lies past the left monitor's 1920-pixel width, which is why
    // current_monitor answers with the right one.
    host.facts.outer_position = {2000, 10};
    host.facts.inner_size = {360, 440};
    host.facts.outer_size = {362, 470};
  }
};

TEST_F(WindowBuiltins, QueriesAndTitleBarOperations) {
  const Json left = {{"name", "left"}, {"position", {{"x", 0}, {"y", 0}}},
                     {"size", {{"width", 1920}, {"height", 1080}}}, {"scaleFactor", 1.0}};
  const Json right = {{"name", "right"}, {"position", {{"x", 1920}, {"y", 0}}},
                      {"size", {{"width", 2560}, {"height", 1440}}}, {"scaleFactor", 2.0}};
  // Cursor position and monitors are not set in SetUp, so their expected values come from
  // FakeHost. For monitor_from_point, x 1919.5 still lies inside left's 0..1920, and (1920, 1439)
  // is the first column and last row of the 2560x1440 right monitor. Point (100, 1080) is one row
  // below left's bottom and left of right, so no monitor matches and the answer is null.
  const Case cases[] = {
      {"window:close", Json::object(), nullptr, {"close main"}},
      {"window:hide", Json::object(), nullptr, {"hide main"}},
      {"window:show", Json::object(), nullptr, {"show main"}},
      {"window:minimize", Json::object(), nullptr, {"minimize main"}},
      {"window:set_focus", Json::object(), nullptr, {"set_focus main"}},
      {"window:start_dragging", Json::object(), nullptr, {"start_dragging main"}},
      {"window:toggle_maximize", Json::object(), nullptr, {"toggle_maximize main"}},
      {"window:internal_toggle_maximize", Json::object(), nullptr, {"toggle_maximize main"}},
      {"window:list", Json::object(), {"main", "minimap"}, {}},
      {"window:scale_factor", Json::object(), 2.0, {}},
      {"window:inner_position", Json::object(), {{"x", 10}, {"y", 20}}, {}},
      {"window:outer_position", Json::object(), {{"x", 2000}, {"y", 10}}, {}},
      {"window:inner_size", Json::object(), {{"width", 360}, {"height", 440}}, {}},
      {"window:outer_size", Json::object(), {{"width", 362}, {"height", 470}}, {}},
      {"window:title", Json::object(), "Skarvel", {}},
      {"window:theme", Json::object(), "light", {}},
      {"window:is_visible", Json::object(), true, {}},
      {"window:is_decorated", Json::object(), false, {}},
      {"window:is_maximizable", Json::object(), true, {}},
      {"window:is_fullscreen", Json::object(), false, {}},
      {"window:is_always_on_top", Json::object(), false, {}},
      {"window:is_enabled", Json::object(), true, {}},
      {"window:is_closable", Json::object(), true, {}},
      {"window:activity_name", Json::object(), nullptr, {}},
      {"window:scene_identifier", Json::object(), nullptr, {}},
      {"window:cursor_position", Json::object(), {{"x", 7}, {"y", 8}}, {}},
      {"window:available_monitors", Json::object(), {left, right}, {}},
      {"window:primary_monitor", Json::object(), right, {}},
      // Mostly on the right-hand monitor.
      {"window:current_monitor", Json::object(), right, {}},
      {"window:monitor_from_point", {{"x", 1919.5}, {"y", 0}}, left, {}},
      {"window:monitor_from_point", {{"x", 1920}, {"y", 1439}}, right, {}},
      {"window:monitor_from_point", {{"x", 100}, {"y", 1080}}, nullptr, {}},
  };
  // Runs every case as the granted window "main", so each logged line names main.
  testing::expect_cases(calls, host, "main", cases);
}

TEST_F(WindowBuiltins, AFixedSizeWindowIsNotMaximisedByTheInternalToggle) {
  host.facts.resizable = false;
  // With resizable false the internal toggle still reports success but reaches the host not at
  // all, while the public toggle below does.
  ASSERT_TRUE(calls.invoke("main", "window:internal_toggle_maximize", Json::object()).ok);
  EXPECT_TRUE(host.log.empty());
  EXPECT_TRUE(calls.invoke("main", "window:toggle_maximize", Json::object()).ok);
  EXPECT_EQ(host.log, std::vector<std::string>{"toggle_maximize main"});
}

TEST_F(WindowBuiltins, BadArgumentsUngrantedWindowsAndRefusedOperations) {
  const Rejected bad[] = {
      {"window:monitor_from_point", {{"x", 1}}},
      {"window:monitor_from_point", {{"x", "1"}, {"y", 2}}},
      {"window:monitor_from_point", {{"x", true}, {"y", 2}}},
  };
  // A missing y, a string x and a boolean x each fail; only numbers are accepted for the
  // coordinates.
  for (const auto& c : bad) EXPECT_FALSE(calls.invoke("main", c.command, c.args).ok) << c.args.dump();

  // A window without the grant gets the same error text for queries, operations and listing alike.
  for (auto command : {"window:close", "window:title", "window:list"}) {
    const auto result = calls.invoke("intruder", command, Json::object());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, std::string("command ") + command + " not allowed");
  }
  // These operations are refused even for the granted main window, with the same error an
  // ungranted window gets.
  for (auto command : {"window:set_size", "window:set_position", "window:start_resize_dragging",
                       "window:set_always_on_top", "window:set_ignore_cursor_events", "window:set_title",
                       "window:create", "window:maximize", "window:unmaximize", "window:unminimize"}) {
    EXPECT_EQ(calls.invoke("main", command, Json::object()).error, std::string("command ") + command + " not allowed");
  }
  // None of the refused calls above reached the host.
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
}  // namespace shell::builtins
