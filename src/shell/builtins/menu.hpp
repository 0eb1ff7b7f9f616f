#pragma once
// The menu module: menus and their items as a page builds them, popped up
// over a window, shown as a window's menu bar, or put on a tray icon. Every
// menu and item is a resource of the page; a click on an item is told to
// that page as the event "menu-event" with the item's id.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/builtins/image.hpp"
#include "shell/builtins/resources.hpp"
#include "shell/builtins/window.hpp"
#include "shell/shell.hpp"

namespace shell::builtins {

struct Context;

enum class ItemKind { menu, submenu, text, check, separator };

struct MenuNode : Resource {
  ItemKind kind = ItemKind::text;
  std::string id;  // what a click reports; the resource id as text unless the page chose one
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;  // in the desktop's accelerator form ("<Control>r"), or empty
  std::optional<Rid> icon;  // an image of the same page
  std::vector<Rid> children;  // menus and submenus only
};

// A menu as it is drawn: the tree resolved, icons included.
struct MenuView {
  Rid rid = 0;
  ItemKind kind = ItemKind::menu;
  std::string id, text;
  bool enabled = true, checked = false;
  std::string accelerator;
  std::optional<ImageData> icon;
  std::vector<MenuView> children;
};

using ItemActivated = std::function<void(Rid item)>;

class MenuHost {
 public:
  virtual ~MenuHost() = default;
  // Pops the menu up over the window: at a point of it (physical pixels
  // from its top-left corner) or under the pointer.
  virtual void popup_menu(std::string_view window, const MenuView& menu, std::optional<Point> at,
                          ItemActivated on_item) = 0;
  // The window's menu bar; null takes it away.
  virtual void set_menu_bar(std::string_view window, const MenuView* menu, ItemActivated on_item) = 0;
};

// Which menu each window shows as its bar: its own, else the application's.
struct MenuBars {
  struct Ref {
    std::string owner;
    Rid rid = 0;
  };
  std::map<std::string, Ref, std::less<>> window;
  std::optional<Ref> application;
  std::map<std::string, Rid, std::less<>> shown;  // what each window shows now (0: none)
};

// The most entries all of a page's menus may show together, an item shown
// in several places counted in each: menus are drawn and searched on the
// interface's thread, and an item listed many times in a submenu that is
// itself listed many times would otherwise multiply past any memory.
inline constexpr std::size_t max_menu_entries = 2048;

// The entries the owner's menus show, counted as above (max_menu_entries + 1
// for any count past the bound); a menu shown on tray icons counts again for
// each icon.
std::size_t menu_entries(const PageResources& resources, std::string_view owner);

// The refusal a page gets past that bound.
std::string too_many_menu_entries();

// "Ctrl+Shift+R" and the like in the desktop's form ("<Control><Shift>r");
// nothing for a text that names no key or an unknown modifier.
std::optional<std::string> desktop_accelerator(std::string_view accelerator);

// The tree under a menu or item of `owner`, nothing when there is no such id.
std::optional<MenuView> menu_view(const PageResources& resources, std::string_view owner, Rid rid);

// menu:new, menu:append, menu:prepend, menu:insert, menu:remove,
// menu:remove_at, menu:items, menu:get, menu:popup, menu:create_default,
// menu:set_as_app_menu, menu:set_as_window_menu, menu:set_as_windows_menu,
// menu:set_as_help_menu, menu:text, menu:set_text, menu:is_enabled,
// menu:set_enabled, menu:is_checked, menu:set_checked, menu:set_accelerator,
// menu:set_icon.
CommandResult call_menu(Context& ctx, std::string_view name, const Json& args);

}  // namespace shell::builtins
