#pragma once
// Which of the shell's built-in page commands a window's page may use. The
// program's own commands are not in this table: every page may invoke them.

#include <span>
#include <string_view>

// One granted built-in command ("module:command") and the windows it is
// granted to; every grant is for the program's own (local) pages only.
struct BuiltinGrant {
  std::string_view command;
  std::span<const std::string_view> windows;
};

// The whole table, in command order.
std::span<const BuiltinGrant> builtin_grants();

// The access check: the command is in the table, the page is local and the
// invoking window is one of the grant's windows.
bool builtin_allowed(std::string_view command, std::string_view window_label, bool local_page);
