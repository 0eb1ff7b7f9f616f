#pragma once
// A tray icon as the Linux desktop knows it: a StatusNotifierItem on the
// D-Bus session bus with its menu exported through dbusmenu. The left click
// arrives as Activate and the host opens the menu itself on the right button,
// so the two stay apart. The item registers with the desktop's tray watcher
// whenever that watcher appears, so a panel that starts (or restarts) after
// the program still shows the icon.
//
// Main thread only: everything runs on the GLib main context.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/tray/icon_pixmap.hpp"
#include "app/tray/tray_actions.hpp"
#include "app/tray/tray_menu.hpp"

namespace tray {

struct StatusNotifierOptions {
  std::string id;
  std::string title;
  std::string tooltip;
  std::string icon_name;  // icon theme name; the pixmap serves hosts without it
  IconPixmap icon;
  bool visible = true;
  bool menu_on_left_click = false;
  // A connection to the bus of the item's own. Tray watchers keep an item
  // until the connection that registered it leaves the bus, so an item that
  // must leave the tray before the program ends needs one; it goes with the
  // item. Without it the item lives on the process's shared connection,
  // where only one item fits.
  bool own_connection = false;
  std::function<void(std::string_view item_id)> on_menu_item;
  std::function<void(const IconEvent&)> on_icon_event;
  // The desktop stopped showing tray items: its watcher left the bus or no
  // host is left. Only after a host had been seen.
  std::function<void()> on_host_gone;
};

class StatusNotifierItem {
 public:
  // Exports the item and its menu; null when the session bus cannot be had.
  static std::unique_ptr<StatusNotifierItem> create(StatusNotifierOptions options,
                                                    const std::vector<MenuEntry>& menu);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Replaces the whole menu.
  void set_menu(const std::vector<MenuEntry>& menu);
  // Each tells the tray host the property changed.
  void set_icon(IconPixmap icon);
  void set_tooltip(std::string tooltip);
  void set_title(std::string title);
  void set_visible(bool visible);  // a passive item is left out of the tray
  // True: the host opens the menu on the left click too, and no Activate comes.
  void set_menu_on_left_click(bool on);

  // The well-known name the item registers with; the item is at item_path
  // there.
  const std::string& bus_name() const;
  // Whether the desktop's tray watcher reports a host that shows items
  // (false without a watcher). Any thread.
  bool host_registered() const;
  static constexpr const char* item_path = "/StatusNotifierItem";
  // The menu's path on the shared connection's item.
  static constexpr const char* menu_path = "/StatusNotifierItem/Menu";

  struct Impl;

 private:
  explicit StatusNotifierItem(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace tray
