/*
 * Checks the built-in permission table: which commands each window label may call, how many grants
 * each module has, and that every grant lists the same seven windows. builtin_allowed takes a
 * command, a window label and a third flag. These tests show that a false flag refuses even a
 * granted command, and that command names must match exactly.
 */
#include "app/capabilities.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The order matters, because the last test compares each grant's window list with
// std::ranges::equal, which is order-sensitive.
const std::string_view windows[] = {"abertura", "coords", "main", "mapajogo", "minimap", "stats", "tabbtn"};

TEST(Capabilities, TitleBarOperationsEventsAndQueriesInEveryWindow) {
  for (auto command : {"window:close", "window:hide", "window:minimize", "window:set_focus", "window:show",
                       "window:start_dragging", "window:toggle_maximize", "event:listen", "event:unlisten",
                       "event:emit", "event:emit_to", "app:version", "window:scale_factor", "tray:new",
                       "menu:popup", "image:new", "path:join", "resources:close", "webview:size",
                       "window:monitor_from_point", "app:register_listener"}) {
    // Streaming the command and label into the message names the failing pair.
    for (auto label : windows) EXPECT_TRUE(builtin_allowed(command, label, true)) << command << " " << label;
  }
}

TEST(Capabilities, NinetyNineCommandsInNineModules) {
  std::map<std::string, int, std::less<>> per_module;
  // The module is the text before the first colon, so "window:close" counts toward "window".
  for (const auto& grant : builtin_grants()) ++per_module[std::string(grant.command.substr(0, grant.command.find(':')))];
  // The counts add up to 99 (8+4+5+22+8+1+12+4+35), matching the test name.
  const std::map<std::string, int, std::less<>> expected{{"app", 8},   {"event", 4}, {"image", 5},
                                                         {"menu", 22}, {"path", 8},  {"resources", 1},
                                                         {"tray", 12}, {"webview", 4}, {"window", 35}};
  EXPECT_EQ(per_module, expected);
}

TEST(Capabilities, RefusedCommandsWindowsAndOrigins) {
  // Covers window operations that have no grant and commands from other modules. It also covers
  // near-misses in letter case ("Window:close", "tray:New") and a trailing space.
  for (auto command : {"window:set_size", "window:set_position", "window:start_resize_dragging",
                       "window:set_always_on_top", "window:set_ignore_cursor_events", "window:set_title",
                       "window:create", "window:maximize", "window:unmaximize", "window:unminimize",
                       "opener:open_url", "updater:check", "updater:download_and_install", "Window:close",
                       "window:close ", "tray:New"}) {
    for (auto label : windows) EXPECT_FALSE(builtin_allowed(command, label, true)) << command << " " << label;
  }
  // A granted command is refused for an unknown label or an empty one. It is also refused for a
  // granted label when the third argument is false.
  EXPECT_FALSE(builtin_allowed("window:close", "other", true));
  EXPECT_FALSE(builtin_allowed("window:close", "", true));
  EXPECT_FALSE(builtin_allowed("event:listen", "main", false));
}

TEST(Capabilities, EveryGrantNamesTheSevenWindows) {
  for (const auto& grant : builtin_grants()) {
    EXPECT_TRUE(std::ranges::equal(grant.windows, windows)) << grant.command;
  }
}

}  // namespace
