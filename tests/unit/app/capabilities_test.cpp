#include "app/capabilities.hpp"

#include <gtest/gtest.h>

namespace {

const std::string_view windows[] = {"abertura", "coords", "main", "mapajogo", "minimap", "stats", "tabbtn"};

TEST(Capabilities, TitleBarOperationsEventsAndQueriesInEveryWindow) {
  for (auto command : {"window:close", "window:hide", "window:minimize", "window:set_focus", "window:show",
                       "window:start_dragging", "window:toggle_maximize", "event:listen", "event:unlisten",
                       "event:emit", "event:emit_to", "app:version", "window:scale_factor"}) {
    for (auto label : windows) EXPECT_TRUE(builtin_allowed(command, label, true)) << command << " " << label;
  }
}

TEST(Capabilities, RefusedCommandsWindowsAndOrigins) {
  for (auto command : {"window:set_size", "window:set_position", "window:start_resize_dragging",
                       "window:set_always_on_top", "window:set_ignore_cursor_events", "window:set_title",
                       "window:create", "window:maximize", "window:unmaximize", "window:unminimize",
                       "opener:open_url", "updater:check", "tray:new", "Window:close", "window:close "}) {
    for (auto label : windows) EXPECT_FALSE(builtin_allowed(command, label, true)) << command << " " << label;
  }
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
