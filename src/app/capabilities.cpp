/*
 * Builds at compile time one grant per permitted built-in command, each pointing at the same
 * permitted-window list, and answers access checks by finding the command's grant and then the
 * window label in it.
 */
#include "app/capabilities.hpp"

#include <algorithm>
#include <array>

#include "config/shell.hpp"

namespace {

constexpr auto make_table() {
  std::array<BuiltinGrant, config::permitted_builtins.size()> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = {config::permitted_builtins[i], config::permitted_windows};
  }
  return table;
}
constexpr auto table = make_table();

}  // namespace

std::span<const BuiltinGrant> builtin_grants() { return table; }

bool builtin_allowed(std::string_view command, std::string_view window_label, bool local_page) {
  // A page that is not local is refused before any lookup, whatever the command.
  if (!local_page) return false;
  const auto grant = std::ranges::find(table, command, &BuiltinGrant::command);
  if (grant == table.end()) return false;
  return std::ranges::find(grant->windows, window_label) != grant->windows.end();
}
