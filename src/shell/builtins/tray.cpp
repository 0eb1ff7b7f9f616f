/*
 * Carries out the tray commands. Each icon is a PageTray resource of the page that holds the
 * host's TrayIcon and the id of the menu it shows. tray:new checks every argument, adds the
 * resource, then counts menu entries and asks the host for an icon, taking the resource back out
 * if either step fails. The other commands find a tray by resource id or by its own id and pass
 * changes to its TrayIcon. refresh_tray_menus rebuilds each tray's menu tree from the page's
 * current menus.
 */
#include "shell/builtins/tray.hpp"

#include <limits>
#include <utility>

#include "shell/builtins/args.hpp"
#include "shell/builtins/builtins.hpp"

namespace shell::builtins {

namespace {

// A missing key gives an empty optional; a given one must lie between 1 and the largest Rid.
Arg<std::optional<Rid>> optional_rid(const Json& args, const char* key) {
  const auto v = optional_int_arg(args, key, 1, std::numeric_limits<Rid>::max());
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<Rid>();
  return std::optional<Rid>(static_cast<Rid>(**v));
}

// Scans the page's trays in creation order and returns the first whose id matches; rid_out is
// written only on a match.
PageTray* tray_by_id(Context& ctx, std::string_view id, Rid* rid_out = nullptr) {
  for (Rid rid : ctx.resources.ids_of<PageTray>(ctx.window)) {
    auto* tray = ctx.resources.get<PageTray>(ctx.window, rid);
    if (tray && tray->id == id) {
      if (rid_out) *rid_out = rid;
      return tray;
    }
  }
  return nullptr;
}

// The page's image `rid` (null clears), or the rejection.
Arg<const ImageData*> icon_of(Context& ctx, std::optional<Rid> rid) {
  // The returned pointer points into the image resource, so it is valid only while that image
  // stays in the table.
  if (!rid) return static_cast<const ImageData*>(nullptr);
  const auto* image = ctx.resources.get<PageImage>(ctx.window, *rid);
  if (!image) return std::unexpected("no image " + std::to_string(*rid));
  return &image->data;
}

Arg<std::optional<MenuView>> menu_of(Context& ctx, std::optional<Rid> rid) {
  if (!rid) return std::optional<MenuView>();
  const auto* node = ctx.resources.get<MenuNode>(ctx.window, *rid);
  // Only a node of kind menu is accepted; a submenu or an item is refused.
  if (!node || node->kind != ItemKind::menu) return std::unexpected("no menu " + std::to_string(*rid));
  return menu_view(ctx.resources, ctx.window, *rid);
}

}  // namespace

void refresh_tray_menus(Context& ctx) {
  for (Rid rid : ctx.resources.ids_of<PageTray>(ctx.window)) {
    auto* tray = ctx.resources.get<PageTray>(ctx.window, rid);
    // Trays that show no menu, or have no icon, are skipped.
    if (!tray || !tray->menu || !tray->icon) continue;
    const auto view = menu_view(ctx.resources, ctx.window, *tray->menu);
    tray->icon->set_menu(view ? &*view : nullptr, ctx.builtins.activator(ctx.window));
    // When the tree can no longer be built, for example because its menu was closed, the icon's
    // menu is cleared and the tray forgets the id, so later refreshes skip it.
    if (!view) tray->menu.reset();
  }
}

CommandResult call_tray(Context& ctx, std::string_view name, const Json& args) {
  auto reject = [](const std::string& text) { return CommandResult::reject(text); };
  if (name == "new") {
    const auto id = optional_text_arg(args, "id");
    if (!id) return reject(id.error());
    const auto icon = optional_rid(args, "icon");
    if (!icon) return reject(icon.error());
    const auto menu = optional_rid(args, "menu");
    if (!menu) return reject(menu.error());
    const auto tooltip = optional_text_arg(args, "tooltip");
    if (!tooltip) return reject(tooltip.error());
    const auto title = optional_text_arg(args, "title");
    if (!title) return reject(title.error());
    const auto left = optional_bool_arg(args, "menu_on_left_click");
    if (!left) return reject(left.error());
    const auto image = icon_of(ctx, *icon);
    if (!image) return reject(image.error());
    auto tree = menu_of(ctx, *menu);
    if (!tree) return reject(tree.error());
    // A chosen id must be non-empty and unused by the page's other trays.
    if (*id && (id->value().empty() || tray_by_id(ctx, **id))) return reject(invalid("id", "a new tray id"));
    if (ctx.resources.count(ctx.window) >= PageResources::per_page) return reject("too many resources: close some first");

    auto tray = std::make_unique<PageTray>();
    auto* raw = tray.get();
    const auto rid = ctx.resources.add(ctx.window, std::move(tray));
    if (!rid) return reject(rid.error());
    // Without a chosen id, the tray's id is its resource id as text, such as "7".
    raw->id = id->value_or(std::to_string(*rid));
    raw->menu = *menu;
    // menu_entries counts a tray's menu once for each icon, so the new tray, with its menu set,
    // must already be in the table to be counted. If the bound is passed, it is taken back out
    // before any icon reaches the desktop.
    if (menu_entries(ctx.resources, ctx.window) > max_menu_entries) {
      ctx.resources.take(ctx.window, *rid);
      return reject(too_many_menu_entries());
    }
    TraySettings settings;
    settings.id = raw->id;
    if (*image) settings.icon = **image;
    settings.menu = std::move(*tree);
    settings.on_item = ctx.builtins.activator(ctx.window);
    settings.tooltip = tooltip->value_or("");
    settings.title = title->value_or("");
    settings.menu_on_left_click = left->value_or(false);
    // owner, rid and id are copied into the callback while the host is captured by reference. Each
    // event carries rid and id so the page can tell its icons apart.
    settings.on_pointer = [&host = ctx.host, owner = std::string(ctx.window), rid = *rid, id = raw->id](const TrayPointer& p) {
      host.emit(owner, "tray-event",
                {{"rid", rid}, {"id", id}, {"kind", p.kind}, {"button", p.button}, {"state", p.state}});
    };
    raw->icon = ctx.host.new_tray(std::move(settings));
    if (!raw->icon) {
      // The resource is removed so that no rid of a tray without an icon is ever reported.
      ctx.resources.take(ctx.window, *rid);
      return reject("the desktop's tray cannot be reached");
    }
    return CommandResult::reply(*rid);
  }
  if (name == "get_by_id" || name == "remove_by_id") {
    const auto id = text_arg(args, "id");
    if (!id) return reject(id.error());
    Rid rid = 0;
    const bool found = tray_by_id(ctx, *id, &rid) != nullptr;
    // get_by_id replies null when nothing matches; remove_by_id closes through the builtins, like
    // resources:close, and replies false when nothing matches.
    if (name == "get_by_id") return CommandResult::reply(found ? Json(rid) : Json());
    return CommandResult::reply(found && ctx.builtins.close(ctx.window, rid));
  }

  // Every remaining command works on a tray of this page, named by its resource id.
  const auto rid = int_arg(args, "rid", 1, std::numeric_limits<Rid>::max());
  if (!rid) return reject(rid.error());
  auto* tray = ctx.resources.get<PageTray>(ctx.window, static_cast<Rid>(*rid));
  if (!tray) return reject("no tray " + std::to_string(*rid));

  if (name == "set_icon" || name == "set_icon_with_as_template") {
    const auto icon = optional_rid(args, "icon");
    if (!icon) return reject(icon.error());
    if (name == "set_icon_with_as_template") {
      // Template icons are another system's; the flag is read and let be.
      const auto as_template = bool_arg(args, "template");
      if (!as_template) return reject(as_template.error());
    }
    const auto image = icon_of(ctx, *icon);
    if (!image) return reject(image.error());
    // A missing icon argument gives a null image, which clears the picture.
    tray->icon->set_icon(*image);
  } else if (name == "set_menu") {
    const auto menu = optional_rid(args, "menu");
    if (!menu) return reject(menu.error());
    const auto tree = menu_of(ctx, *menu);
    if (!tree) return reject(tree.error());
    // The new id must be in place before counting, because the count reads it; the old id is kept
    // so it can be restored if the bound is passed, before the icon is touched.
    const auto before = std::exchange(tray->menu, *menu);
    if (menu_entries(ctx.resources, ctx.window) > max_menu_entries) {
      tray->menu = before;
      return reject(too_many_menu_entries());
    }
    // A missing menu argument gives no tree, and the null clears the icon's menu.
    tray->icon->set_menu(*tree ? &**tree : nullptr, ctx.builtins.activator(ctx.window));
  } else if (name == "set_tooltip" || name == "set_title") {
    const auto text = optional_text_arg(args, name == "set_tooltip" ? "tooltip" : "title");
    if (!text) return reject(text.error());
    if (name == "set_tooltip") {
      tray->icon->set_tooltip(text->value_or(""));
    } else {
      tray->icon->set_title(text->value_or(""));
    }
  } else if (name == "set_visible") {
    const auto visible = bool_arg(args, "visible");
    if (!visible) return reject(visible.error());
    tray->icon->set_visible(*visible);
  } else if (name == "set_show_menu_on_left_click") {
    const auto on = bool_arg(args, "on");
    if (!on) return reject(on.error());
    tray->icon->set_menu_on_left_click(*on);
  } else if (name == "set_icon_as_template") {
    // Another system's monochrome icons; the tray here draws the picture as is.
    const auto as_template = bool_arg(args, "template");
    if (!as_template) return reject(as_template.error());
  } else if (name == "set_temp_dir_path") {
    // The picture goes to the tray over the session bus, never through a file.
    const auto path = optional_text_arg(args, "path");
    if (!path) return reject(path.error());
  } else {
    return CommandResult::reject(no_such_command("tray:" + std::string(name)));
  }
  // Every setter replies null; unknown names were refused above.
  return CommandResult::reply(nullptr);
}

}  // namespace shell::builtins
