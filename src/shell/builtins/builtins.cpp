/*
 * Routes a page's "module:command" call to the module that handles it, and keeps page-owned state
 * consistent when resources or pages go away. invoke asks the access callback first, then splits
 * the command at its first colon and builds a Context over the host, app facts, resource table and
 * this object. close and page_gone remove resources and then redraw menu bars, while menus_changed
 * redraws both bars and tray menus. refresh_bars decides for each window whether its own bar or
 * the application bar applies, and records what it set in bars.shown.
 */
#include "shell/builtins/builtins.hpp"

#include <algorithm>

namespace shell::builtins {

std::string not_allowed(std::string_view command) { return "command " + std::string(command) + " not allowed"; }

Builtins::Builtins(Host& host, AppFacts app, Access access)
    : host_(host), app_(std::move(app)), access_(std::move(access)) {}

CommandResult Builtins::invoke(std::string_view window, std::string_view command, const Json& args) {
  // An empty Access refuses every command; the third argument is always true here, as invoke
  // serves local pages.
  if (!access_ || !access_(command, window, true)) return CommandResult::reject(not_allowed(command));
  const auto colon = command.find(':');
  const std::string_view module = command.substr(0, colon);
  // Without a colon the whole text is the module and the name is empty, so "app" reaches call_app
  // with an empty name; "menu:new" gives module "menu" and name "new".
  const std::string_view name = colon == std::string_view::npos ? std::string_view() : command.substr(colon + 1);
  Context ctx{host_, app_, window, resources_, *this};
  if (module == "app") return call_app(ctx, name, args);
  if (module == "event") return call_event(ctx, name, args);
  if (module == "window") return call_window(ctx, name, args);
  if (module == "webview") return call_webview(ctx, name, args);
  if (module == "path") return call_path(ctx, name, args);
  if (module == "image") return call_image(ctx, name, args);
  if (module == "menu") return call_menu(ctx, name, args);
  if (module == "tray") return call_tray(ctx, name, args);
  if (module == "resources") return call_resources(ctx, name, args);
  return CommandResult::reject(no_such_command(command));
}

bool Builtins::close(std::string_view owner, Rid rid) {
  // Held until the references to it are gone; a tray icon leaves the tray
  // when this goes.
  auto gone = resources_.take(owner, rid);
  if (!gone) return false;
  // Only a removed menu node or image can be referred to from other menus, as a child or an icon,
  // so only those trigger the scrub of every menu of the owner and a redraw.
  if (dynamic_cast<MenuNode*>(gone.get()) || dynamic_cast<PageImage*>(gone.get())) {
    for (Rid menu : resources_.ids_of<MenuNode>(owner)) {
      auto* node = resources_.get<MenuNode>(owner, menu);
      if (!node) continue;
      std::erase(node->children, rid);
      if (node->icon == rid) node->icon.reset();
    }
    menus_changed(owner);
  }
  return true;
}

void Builtins::page_gone(std::string_view window) {
  const bool had_any = resources_.count(window) > 0;
  // A window's bar entry is dropped both when the gone page's window is the one showing it and
  // when another window shows a menu this page owned.
  std::erase_if(bars.window, [&](const auto& entry) { return entry.first == window || entry.second.owner == window; });
  if (bars.application && bars.application->owner == window) bars.application.reset();
  // Tray icons leave with their resources.
  resources_.take_all(window);
  if (had_any || bars.shown.contains(window)) refresh_bars();
}

void Builtins::menus_changed(std::string_view owner) {
  refresh_bars();
  Context ctx{host_, app_, owner, resources_, *this};
  refresh_tray_menus(ctx);
}

ItemActivated Builtins::activator(std::string_view owner) {
  return [this, owner = std::string(owner)](Rid item) { item_activated(owner, item); };
}

void Builtins::item_activated(std::string owner, Rid item) {
  // By value: redrawing a tray menu below replaces the very callback that
  // called this, and the owner's name with it.
  auto* node = resources_.get<MenuNode>(owner, item);
  if (!node) return;
  const std::string id = node->id;
  if (node->kind == ItemKind::check) {
    node->checked = !node->checked;
    // The bar's own check mark turned already; the tray's menus are drawn
    // from the state.
    Context ctx{host_, app_, owner, resources_, *this};
    refresh_tray_menus(ctx);
  }
  host_.emit(owner, "menu-event", {{"id", id}});
}

void Builtins::refresh_bars() {
  const auto labels = host_.window_labels();
  // Labels of windows that no longer exist are forgotten first, so the loop below only clears bars
  // it really set.
  std::erase_if(bars.shown, [&](const auto& entry) { return std::ranges::find(labels, entry.first) == labels.end(); });
  for (const auto& label : labels) {
    std::optional<MenuBars::Ref> ref;
    if (auto it = bars.window.find(label); it != bars.window.end()) ref = it->second;
    if (ref && !resources_.get<MenuNode>(ref->owner, ref->rid)) {
      bars.window.erase(label);
      ref.reset();
    }
    if (!ref && bars.application && resources_.get<MenuNode>(bars.application->owner, bars.application->rid)) {
      ref = bars.application;
    }
    const auto shown = bars.shown.find(label);
    if (!ref) {
      if (shown != bars.shown.end()) {
        host_.set_menu_bar(label, nullptr, {});
        bars.shown.erase(shown);
      }
      continue;
    }
    const auto view = menu_view(resources_, ref->owner, ref->rid);
    host_.set_menu_bar(label, &*view, activator(ref->owner));
    bars.shown[label] = ref->rid;
  }
}

}  // namespace shell::builtins
