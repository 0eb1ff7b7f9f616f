#pragma once
// Tray icons the pages create: each one StatusNotifierItem of its own on
// the session bus, beside the program's icon `tray`, which pages cannot
// reach.

#include <memory>
#include <vector>

#include "app/tray/status_notifier.hpp"
#include "shell/builtins/tray.hpp"

namespace tray {

// A page's menu as the tray's entries; each entry's id is the item's
// resource id as text, which a click hands back.
std::vector<MenuEntry> page_menu_entries(const shell::builtins::MenuView& menu);

shell::builtins::TrayPointer page_pointer(const IconEvent& event);

// Null when the session bus cannot be had.
std::unique_ptr<shell::builtins::TrayIcon> make_page_tray(shell::builtins::TraySettings settings);

}  // namespace tray
