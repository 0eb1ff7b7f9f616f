#pragma once
// The tray module: icons a page puts in the desktop's tray, each one item of
// its own beside the program's own icon. Pointer events on an icon reach its
// page as "tray-event" and clicks on its menu as "menu-event".

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/builtins/image.hpp"
#include "shell/builtins/menu.hpp"
#include "shell/builtins/resources.hpp"
#include "shell/shell.hpp"

namespace shell::builtins {

struct Context;

// A pointer event on an icon: kind click, double_click, enter, move or
// leave; button left, right or middle; state down or up.
struct TrayPointer {
  std::string kind, button, state;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;  // the icon leaves the tray
  virtual void set_icon(const ImageData* icon) = 0;
  virtual void set_menu(const MenuView* menu, ItemActivated on_item) = 0;
  virtual void set_tooltip(const std::string& tooltip) = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void set_menu_on_left_click(bool on) = 0;
};

struct TraySettings {
  std::string id;
  std::optional<ImageData> icon;
  std::optional<MenuView> menu;
  ItemActivated on_item;
  std::string tooltip, title;
  bool menu_on_left_click = false;
  std::function<void(const TrayPointer&)> on_pointer;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Null when the desktop's tray cannot be reached.
  virtual std::unique_ptr<TrayIcon> new_tray(TraySettings settings) = 0;
};

struct PageTray : Resource {
  std::string id;
  std::unique_ptr<TrayIcon> icon;
  std::optional<Rid> menu;
};

// Puts the current tree of each of the page's tray menus on its icon.
void refresh_tray_menus(Context& ctx);

// tray:new, tray:get_by_id, tray:remove_by_id, tray:set_icon, tray:set_menu,
// tray:set_tooltip, tray:set_title, tray:set_visible, tray:set_temp_dir_path,
// tray:set_icon_as_template, tray:set_icon_with_as_template,
// tray:set_show_menu_on_left_click.
CommandResult call_tray(Context& ctx, std::string_view name, const Json& args);

}  // namespace shell::builtins
