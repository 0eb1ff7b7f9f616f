#pragma once
// Serves, on one bus connection, a dbusmenu menu that is exported on
// another connection of the same process, at the same object path.
//
// The menu library exports only on the process's shared session connection,
// while an item that must be able to leave the tray on its own lives on a
// connection of its own: tray hosts ask the item's connection for its menu,
// so its calls are passed on to the shared one and the menu's signals are
// sent again from the item's connection.
//
// Main thread only: everything runs on the GLib main context.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace tray {

class MenuRelay {
 public:
  // Null when the object cannot be registered on `front`.
  static std::unique_ptr<MenuRelay> create(GDBusConnection* front, GDBusConnection* back,
                                           const std::string& path);
  ~MenuRelay();
  MenuRelay(const MenuRelay&) = delete;
  MenuRelay& operator=(const MenuRelay&) = delete;

 private:
  struct Target;
  explicit MenuRelay(GDBusConnection* front);
  GDBusConnection* front_;
  guint object_id_ = 0;
  guint signal_id_ = 0;
};

}  // namespace tray
