/*
 * Checks the two translations between a page's tray description and the tray layer: menu items
 * become entries keyed by the decimal text of their numeric id, and icon events become the three
 * lowercase words the page receives.
 */
#include "app/tray/page_tray.hpp"

#include <gtest/gtest.h>

namespace {

using shell::builtins::ItemKind;
using shell::builtins::MenuView;
using tray::EntryKind;
using tray::MenuEntry;

// The root menu is not emitted, only its children. Separators lose their id and label, a submenu
// becomes a text entry with children, and a check entry keeps its checked flag. Neither the
// accelerator nor the item's string id is carried, and a disabled child stays disabled.
TEST(PageTray, APagesMenuBecomesTrayEntriesKeyedByResourceId) {
  MenuView deep{9, ItemKind::text, "deep", "Deep", false, false, "", {}, {}};
  MenuView menu{1, ItemKind::menu, "1", "", true, false, "", {}, {
      {2, ItemKind::text, "open", "Open", true, false, "<Control>o", {}, {}},
      {3, ItemKind::separator, "3", "", true, false, "", {}, {}},
      {4, ItemKind::check, "mini", "Mini", true, true, "", {}, {}},
      {5, ItemKind::submenu, "more", "More", true, false, "", {}, {deep}},
  }};
  const std::vector<MenuEntry> expected{
      {EntryKind::text, "2", "Open", true, false, {}},
      {EntryKind::separator, "", "", true, false, {}},
      {EntryKind::check, "4", "Mini", true, true, {}},
      {EntryKind::text, "5", "More", true, false, {{EntryKind::text, "9", "Deep", false, false, {}}}},
  };
  EXPECT_EQ(tray::page_menu_entries(menu), expected);
}

// Each enum value maps to its own name, so double_click keeps its underscore.
TEST(PageTray, PointerEventsInThePagesWords) {
  const std::pair<tray::IconEvent, std::array<std::string, 3>> cases[] = {
      {{tray::IconEventKind::click, tray::MouseButton::left, tray::ButtonState::up}, {"click", "left", "up"}},
      {{tray::IconEventKind::double_click, tray::MouseButton::right, tray::ButtonState::down},
       {"double_click", "right", "down"}},
      {{tray::IconEventKind::leave, tray::MouseButton::middle, tray::ButtonState::up}, {"leave", "middle", "up"}},
  };
  for (const auto& [event, words] : cases) {
    const auto p = tray::page_pointer(event);
    EXPECT_EQ((std::array<std::string, 3>{p.kind, p.button, p.state}), words);
  }
}

}  // namespace
