#pragma once
// The shell's built-in page commands ("module:command"), free of GTK: the
// access check, reading and checking each command's arguments, shaping its
// reply, and the ids of what pages create. What touches the desktop goes
// through a Host, which the GTK shell implements and tests fake.

#include <functional>
#include <string>
#include <string_view>

#include "shell/builtins/app.hpp"
#include "shell/builtins/event.hpp"
#include "shell/builtins/image.hpp"
#include "shell/builtins/menu.hpp"
#include "shell/builtins/path.hpp"
#include "shell/builtins/resources.hpp"
#include "shell/builtins/tray.hpp"
#include "shell/builtins/webview.hpp"
#include "shell/builtins/window.hpp"
#include "shell/shell.hpp"

namespace shell::builtins {

class Host : public EventHost,
             public WindowHost,
             public WebViewHost,
             public PathHost,
             public ImageHost,
             public MenuHost,
             public TrayHost {};

// Whether a built-in command may run for a window's page.
using Access = std::function<bool(std::string_view command, std::string_view window_label, bool local_page)>;

class Builtins;

// What one call works with.
struct Context {
  Host& host;
  const AppFacts& app;
  std::string_view window;  // the calling window
  PageResources& resources;
  Builtins& builtins;
};

class Builtins {
 public:
  Builtins(Host& host, AppFacts app, Access access);

  // A page's call from a local page of `window`: refused unless the access
  // check grants it, then run.
  CommandResult invoke(std::string_view window, std::string_view command, const Json& args);

  // Closes one of the page's resources and drops what refers to it; false
  // when the page holds no such id.
  bool close(std::string_view owner, Rid rid);
  // The page of `window` is gone (its window closed or a new document
  // replaced it): everything it created goes.
  void page_gone(std::string_view window);

  // A menu or item of `owner` changed: every bar and tray icon showing one
  // of its menus is drawn again.
  void menus_changed(std::string_view owner);
  // What a click on an item of `owner`'s menus does: a check item turns
  // over, and the page hears "menu-event" with the item's id.
  ItemActivated activator(std::string_view owner);

  const PageResources& resources() const { return resources_; }
  MenuBars bars;

 private:
  void item_activated(std::string owner, Rid item);
  void refresh_bars();

  Host& host_;
  AppFacts app_;
  Access access_;
  PageResources resources_;
};

std::string not_allowed(std::string_view command);

}  // namespace shell::builtins
