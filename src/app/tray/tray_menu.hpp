#pragma once
// The tray menu as plain data: its 13 entries built from one settings
// snapshot, with the texts of the interface language. The menu is never
// edited in place; every change builds the whole list again.

#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace tray {

enum class EntryKind { text, check, separator };

struct MenuEntry {
  EntryKind kind = EntryKind::separator;
  std::string id;  // what a click on the entry reports back
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuEntry> children;  // a text entry with children opens a submenu

  bool operator==(const MenuEntry&) const = default;
};

// The texts of one language row (the display coordinates item and the title
// read the same in every language).
struct MenuTexts {
  std::string_view d_minimap, d_stats, so_minimapa, mostrar_tudo, com_jogo, abrir, sair;
};

// The row for the settings value `lang`: an exact, case-sensitive match with
// one of the 12 non-English codes, English for anything else.
const MenuTexts& menu_texts(const Json& lang);

// The 13 entries, in menu order, from one copy of the settings.
std::vector<MenuEntry> menu_entries(const Json& settings);

}  // namespace tray
