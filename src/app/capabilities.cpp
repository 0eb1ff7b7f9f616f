#include "app/capabilities.hpp"

#include <algorithm>
#include <array>

namespace {

// Every window the program has, sorted.
constexpr std::array<std::string_view, 7> all_windows{"abertura", "coords", "main", "mapajogo",
                                                      "minimap", "stats", "tabbtn"};

// The application's identity, the event module, the window module's queries
// and its seven title-bar operations. Nothing that moves, sizes, re-styles or
// creates a window, nor any opener or updater command, is granted.
constexpr std::array<std::string_view, 30> granted{
    "app:identifier",          "app:name",
    "app:version",             "event:emit",
    "event:emit_to",           "event:listen",
    "event:unlisten",          "window:available_monitors",
    "window:close",            "window:current_monitor",
    "window:cursor_position",  "window:hide",
    "window:inner_position",   "window:inner_size",
    "window:is_decorated",     "window:is_focused",
    "window:is_maximized",     "window:is_minimized",
    "window:is_resizable",     "window:is_visible",
    "window:minimize",         "window:outer_position",
    "window:outer_size",       "window:primary_monitor",
    "window:scale_factor",     "window:set_focus",
    "window:show",             "window:start_dragging",
    "window:title",            "window:toggle_maximize",
};

constexpr auto make_table() {
  std::array<BuiltinGrant, granted.size()> table{};
  for (std::size_t i = 0; i < granted.size(); ++i) table[i] = {granted[i], all_windows};
  return table;
}
constexpr auto table = make_table();

}  // namespace

std::span<const BuiltinGrant> builtin_grants() { return table; }

bool builtin_allowed(std::string_view command, std::string_view window_label, bool local_page) {
  if (!local_page) return false;
  const auto grant = std::ranges::find(table, command, &BuiltinGrant::command);
  if (grant == table.end()) return false;
  return std::ranges::find(grant->windows, window_label) != grant->windows.end();
}
