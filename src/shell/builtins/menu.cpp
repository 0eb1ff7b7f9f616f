/*
 * Keeps a page's menus as MenuNode resources whose children lists hold the rids of other nodes, so
 * one item may sit in several menus. call_menu reads and checks each command's arguments, refuses
 * changes that would make a menu hold itself or push the page past max_menu_entries, rolling back
 * a change it had to apply before measuring, and after each change calls Builtins::menus_changed
 * so bars and tray menus are drawn again. menu_view turns a node and its subtree into the MenuView
 * the host draws, and desktop_accelerator turns a page's accelerator text into the desktop's form.
 */
#include "shell/builtins/menu.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

#include "shell/builtins/args.hpp"
#include "shell/builtins/builtins.hpp"
#include "shell/builtins/tray.hpp"

namespace shell::builtins {

namespace {

// Deeper menus than this are not drawn: nobody can use them, and a tree
// walk stays bounded.
constexpr int max_depth = 16;
// The most ids one items array may list.
constexpr std::size_t max_items_per_call = 256;

struct KindName {
  std::string_view name;
  ItemKind kind;
};
constexpr KindName kinds[] = {{"menu", ItemKind::menu},   {"submenu", ItemKind::submenu}, {"text", ItemKind::text},
                              {"check", ItemKind::check}, {"separator", ItemKind::separator}};

// A kind missing from the table reads as "text".
std::string_view kind_name(ItemKind kind) {
  for (const auto& k : kinds) {
    if (k.kind == kind) return k.name;
  }
  return "text";
}

bool holds_items(ItemKind kind) { return kind == ItemKind::menu || kind == ItemKind::submenu; }

Arg<Rid> rid_arg(const Json& args, const char* key) {
  const auto v = int_arg(args, key, 1, std::numeric_limits<Rid>::max());
  if (!v) return std::unexpected(v.error());
  return static_cast<Rid>(*v);
}

Arg<std::optional<Rid>> optional_rid_arg(const Json& args, const char* key) {
  const auto v = optional_int_arg(args, key, 1, std::numeric_limits<Rid>::max());
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<Rid>();
  return std::optional<Rid>(static_cast<Rid>(**v));
}

// A missing or null key is reported as invalid rather than missing; each element is checked by
// wrapping it as {"rid": v} so rid_arg applies the same 1..max Rid range, and duplicates are kept.
Arg<std::vector<Rid>> rids_arg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_array() || args[key].size() > max_items_per_call) {
    return std::unexpected(invalid(key, "an array of ids"));
  }
  std::vector<Rid> out;
  for (const auto& v : args[key]) {
    const auto rid = rid_arg(Json{{"rid", v}}, "rid");
    if (!rid) return std::unexpected(invalid(key, "an array of ids"));
    out.push_back(*rid);
  }
  return out;
}

// Whether `target` is `from` or lies under it.
bool reaches(const PageResources& resources, std::string_view owner, Rid from, Rid target, int depth = 0) {
  // Called with a candidate child as from and the receiving menu as target, true means adding the
  // child would make the menu hold itself.
  if (from == target) return true;
  if (depth > max_depth) return true;  // too deep counts as a loop: refused
  const auto* node = resources.get<MenuNode>(owner, from);
  if (!node) return false;
  return std::ranges::any_of(node->children,
                             [&](Rid child) { return reaches(resources, owner, child, target, depth + 1); });
}

// Entries under `rid`, itself included, counted once for each place they
// show; past `cap` the count stops growing, so a wide shared tree costs no
// more than the bound to measure.
std::size_t unfolded(const PageResources& resources, std::string_view owner, Rid rid, std::size_t cap,
                     std::map<Rid, std::size_t>& known) {
  // known memoises per rid, so a shared node is walked once but added once per parent: with A and
  // B each holding item X, unfolded gives 2 for each and X counts twice. A capped result, cap + 1,
  // is memoised too, which keeps every parent that adds it above the cap.
  if (const auto it = known.find(rid); it != known.end()) return it->second;
  const auto* node = resources.get<MenuNode>(owner, rid);
  // A dangling id, such as a closed child, counts 0.
  std::size_t total = node ? 1 : 0;
  if (node) {
    for (Rid child : node->children) {
      total += unfolded(resources, owner, child, cap, known);
      if (total > cap) {
        total = cap + 1;
        break;
      }
    }
  }
  known.emplace(rid, total);
  return total;
}

Json item_json(Rid rid, const MenuNode& node) {
  return Json{{"rid", rid},         {"kind", kind_name(node.kind)}, {"id", node.id},
              {"text", node.text},  {"enabled", node.enabled},     {"checked", node.checked}};
}

std::optional<MenuView> view_of(const PageResources& resources, std::string_view owner, Rid rid, int depth) {
  const auto* node = resources.get<MenuNode>(owner, rid);
  // A missing node or one past max_depth yields nothing, so children that no longer exist and
  // levels deeper than 16 are left out of the drawn menu.
  if (!node || depth > max_depth) return std::nullopt;
  MenuView view{rid, node->kind, node->id, node->text, node->enabled, node->checked, node->accelerator, {}, {}};
  if (node->icon) {
    // An icon is drawn only while its image is still held; its pixel data is taken into the view.
    if (const auto* image = resources.get<PageImage>(owner, *node->icon)) view.icon = image->data;
  }
  for (Rid child : node->children) {
    if (auto v = view_of(resources, owner, child, depth + 1)) view.children.push_back(std::move(*v));
  }
  return view;
}

// Depth-first: each child is tested, then its own subtree, before the next sibling, so the first
// match in that order wins; the menu itself is never tested.
std::optional<Rid> find_by_id(const PageResources& resources, std::string_view owner, const MenuNode& menu,
                              std::string_view id, int depth = 0) {
  if (depth > max_depth) return std::nullopt;
  for (Rid child : menu.children) {
    const auto* node = resources.get<MenuNode>(owner, child);
    if (!node) continue;
    if (node->id == id) return child;
    if (auto deeper = find_by_id(resources, owner, *node, id, depth + 1)) return deeper;
  }
  return std::nullopt;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps bytes above 127 valid input for tolower.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

// Parses "Mod+Mod+Key", case-insensitively, into the desktop form with modifiers as tags first,
// e.g. "CmdOrCtrl+Shift+S" becomes "<Control><Shift>s" and "Alt+F4" becomes "<Alt>F4"; an unknown
// modifier, an empty part or an unknown key gives nothing.
std::optional<std::string> desktop_accelerator(std::string_view accelerator) {
  std::string mods;
  std::string_view rest = accelerator;
  std::string key;
  while (true) {
    // Searching from index 1 lets a part start with '+': in "Ctrl++" the second part is "+", which
    // maps to plus.
    const auto plus = rest.find('+', 1);  // a lone "+" is the key itself
    const std::string_view part = rest.substr(0, plus);
    // An empty accelerator, or one ending in '+' such as "Ctrl+", has an empty part and is
    // refused.
    if (part.empty()) return std::nullopt;
    if (plus == std::string_view::npos) {
      key = std::string(part);
      break;
    }
    const std::string m = lower(part);
    if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol" || m == "cmd" ||
        m == "command") {
      mods += "<Control>";
    } else if (m == "shift") {
      mods += "<Shift>";
    } else if (m == "alt" || m == "option") {
      mods += "<Alt>";
    } else if (m == "super" || m == "meta") {
      mods += "<Super>";
    } else {
      return std::nullopt;
    }
    rest = rest.substr(plus + 1);
  }
  const std::string k = lower(key);
  // One letter or digit stays lowercase; "f1" to "f24" become F1..F24, while "f0" or "f25" fall
  // through to the named keys and are refused.
  if (k.size() == 1 && std::isalnum(static_cast<unsigned char>(k[0]))) return mods + k;
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ::isdigit)) {
    const int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) return mods + "F" + std::to_string(n);
  }
  struct Named {
    std::string_view from, to;
  };
  static constexpr Named named[] = {
      {"enter", "Return"}, {"return", "Return"},   {"escape", "Escape"}, {"esc", "Escape"},
      {"tab", "Tab"},      {"space", "space"},     {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"insert", "Insert"}, {"home", "Home"},      {"end", "End"},       {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"}, {"up", "Up"},     {"down", "Down"},     {"left", "Left"},
      {"right", "Right"},  {"plus", "plus"},       {"+", "plus"},        {"-", "minus"},
      {"=", "equal"},      {",", "comma"},         {".", "period"},      {"/", "slash"},
  };
  for (const auto& n : named) {
    if (n.from == k) return mods + std::string(n.to);
  }
  return std::nullopt;
}

std::optional<MenuView> menu_view(const PageResources& resources, std::string_view owner, Rid rid) {
  return view_of(resources, owner, rid, 0);
}

std::string too_many_menu_entries() {
  return "too many menu entries: a page's menus show at most " + std::to_string(max_menu_entries) +
         " together, an item counted once for each place it is in";
}

// Counts every entry the page's menus would draw, stopping as soon as max_menu_entries is passed
// and returning max_menu_entries + 1 in that case.
std::size_t menu_entries(const PageResources& resources, std::string_view owner) {
  const auto ids = resources.ids_of<MenuNode>(owner);
  std::set<Rid> listed;
  // Roots are the nodes no node lists as a child, including free items no menu holds yet, so those
  // count too.
  for (Rid rid : ids) {
    if (const auto* node = resources.get<MenuNode>(owner, rid)) {
      listed.insert(node->children.begin(), node->children.end());
    }
  }
  // Every walk starts at a menu or item no other lists, and reaches the rest
  // from there.
  std::map<Rid, std::size_t> known;
  std::size_t total = 0;
  for (Rid rid : ids) {
    if (listed.contains(rid)) continue;
    // known is shared across roots, so a subtree shared by two roots is walked once but counted
    // for each.
    total += unfolded(resources, owner, rid, max_menu_entries, known);
    if (total > max_menu_entries) return max_menu_entries + 1;
  }
  // Each tray icon draws its menu again on every change, so a menu shown by
  // many icons counts once more for each.
  for (Rid rid : resources.ids_of<PageTray>(owner)) {
    const auto* tray = resources.get<PageTray>(owner, rid);
    if (!tray || !tray->menu) continue;
    total += unfolded(resources, owner, *tray->menu, max_menu_entries, known);
    if (total > max_menu_entries) return max_menu_entries + 1;
  }
  return total;
}

CommandResult call_menu(Context& ctx, std::string_view name, const Json& args) {
  auto& res = ctx.resources;
  const std::string_view me = ctx.window;
  auto reject = [](const std::string& text) { return CommandResult::reject(text); };

  if (name == "new" || name == "create_default") {
    auto node = std::make_unique<MenuNode>();
    node->kind = ItemKind::menu;
    if (name == "new") {
      const auto kind = text_arg(args, "kind");
      if (!kind) return reject(kind.error());
      const auto k = std::ranges::find(kinds, *kind, &KindName::name);
      if (k == std::end(kinds)) return reject(invalid("kind", "menu, submenu, text, check or separator"));
      node->kind = k->kind;
      const auto id = optional_text_arg(args, "id");
      if (!id) return reject(id.error());
      const auto text = optional_text_arg(args, "text");
      if (!text) return reject(text.error());
      const auto enabled = optional_bool_arg(args, "enabled");
      if (!enabled) return reject(enabled.error());
      const auto checked = optional_bool_arg(args, "checked");
      if (!checked) return reject(checked.error());
      const auto accelerator = optional_text_arg(args, "accelerator");
      if (!accelerator) return reject(accelerator.error());
      const auto icon = optional_rid_arg(args, "icon");
      if (!icon) return reject(icon.error());
      node->id = id->value_or("");
      node->text = text->value_or("");
      node->enabled = enabled->value_or(true);
      // checked is kept only for a check item; for any other kind it stays false whatever the page
      // sent.
      node->checked = checked->value_or(false) && node->kind == ItemKind::check;
      if (*accelerator) {
        const auto desktop = desktop_accelerator(**accelerator);
        if (!desktop) return reject(invalid("accelerator", "an accelerator"));
        node->accelerator = *desktop;
      }
      if (*icon && !res.get<PageImage>(me, **icon)) return reject("no image " + std::to_string(**icon));
      node->icon = *icon;
      if (args.contains("items") && !args["items"].is_null()) {
        // Only menus and submenus take items, and no item may be a top-level menu, so a menu is
        // never nested inside another.
        if (!holds_items(node->kind)) return reject(invalid("items", "nothing for an item that holds none"));
        const auto items = rids_arg(args, "items");
        if (!items) return reject(items.error());
        for (Rid item : *items) {
          const auto* child = res.get<MenuNode>(me, item);
          if (!child || child->kind == ItemKind::menu) return reject("no menu item " + std::to_string(item));
        }
        node->children = *items;
      }
    }
    auto* raw = node.get();
    const auto rid = res.add(me, std::move(node));
    // The node is added first so the count sees it, and taken back when the page's menus would
    // pass the limit; when add gives no id, no count is made.
    if (rid && menu_entries(res, me) > max_menu_entries) {
      res.take(me, *rid);
      return reject(too_many_menu_entries());
    }
    // An item given no id takes its rid as text, e.g. rid 7 gets id "7", which is what menu-event
    // then reports for it.
    if (rid && raw->id.empty()) raw->id = std::to_string(*rid);
    return added(rid);
  }

  const auto rid = rid_arg(args, "rid");
  if (!rid) return reject(rid.error());
  auto* node = res.get<MenuNode>(me, *rid);
  if (!node) return reject("no menu " + std::to_string(*rid));

  if (name == "append" || name == "prepend" || name == "insert") {
    if (!holds_items(node->kind)) return reject("menu " + std::to_string(*rid) + " holds no items");
    const auto items = rids_arg(args, "items");
    if (!items) return reject(items.error());
    // position runs 0..size inclusive: with 3 children, 3 appends and 0 prepends.
    std::size_t at = name == "prepend" ? 0 : node->children.size();
    if (name == "insert") {
      const auto position = int_arg(args, "position", 0, static_cast<std::int64_t>(node->children.size()));
      if (!position) return reject(position.error());
      at = static_cast<std::size_t>(*position);
    }
    for (Rid item : *items) {
      const auto* child = res.get<MenuNode>(me, item);
      if (!child || child->kind == ItemKind::menu) return reject("no menu item " + std::to_string(item));
      // Refused when the receiving menu lies under the item, e.g. appending a submenu into one of
      // its own submenus, or when the walk passes max_depth.
      if (reaches(res, me, item, *rid)) return reject("a menu cannot hold itself");
    }
    if (node->children.size() + items->size() > PageResources::per_page) return reject("too many items");
    const auto first = node->children.insert(node->children.begin() + static_cast<std::ptrdiff_t>(at),
                                             items->begin(), items->end());
    // The items are inserted and then measured, and the same range is erased to restore the
    // previous list if the limit is passed.
    if (menu_entries(res, me) > max_menu_entries) {
      node->children.erase(first, first + static_cast<std::ptrdiff_t>(items->size()));
      return reject(too_many_menu_entries());
    }
    ctx.builtins.menus_changed(me);
    return CommandResult::reply(nullptr);
  }
  if (name == "remove") {
    const auto item = rid_arg(args, "item");
    if (!item) return reject(item.error());
    // Only the first occurrence of a listed id is removed; the item itself stays a resource the
    // page can use again.
    const auto it = std::ranges::find(node->children, *item);
    if (it == node->children.end()) return CommandResult::reply(false);
    node->children.erase(it);
    ctx.builtins.menus_changed(me);
    return CommandResult::reply(true);
  }
  if (name == "remove_at") {
    const auto position = int_arg(args, "position", 0, std::numeric_limits<std::int32_t>::max());
    if (!position) return reject(position.error());
    // A position past the end is no error: the reply is null and nothing is redrawn; otherwise the
    // reply is the removed id.
    if (static_cast<std::size_t>(*position) >= node->children.size()) return CommandResult::reply(nullptr);
    const Rid removed = node->children[static_cast<std::size_t>(*position)];
    node->children.erase(node->children.begin() + static_cast<std::ptrdiff_t>(*position));
    ctx.builtins.menus_changed(me);
    return CommandResult::reply(removed);
  }
  if (name == "items") {
    Json list = Json::array();
    for (Rid child : node->children) {
      // Children whose resource is gone are left out of the list.
      if (const auto* c = res.get<MenuNode>(me, child)) list.push_back(item_json(child, *c));
    }
    return CommandResult::reply(std::move(list));
  }
  if (name == "get") {
    const auto id = text_arg(args, "id");
    if (!id) return reject(id.error());
    const auto found = find_by_id(res, me, *node, *id);
    // A missing id replies null rather than rejecting.
    return CommandResult::reply(found ? Json(*found) : Json());
  }
  if (name == "popup") {
    if (!holds_items(node->kind)) return reject("menu " + std::to_string(*rid) + " holds no items");
    std::optional<Point> at;
    // Either coordinate makes both required, each within ±100000; with neither, no point is passed
    // to the host.
    if (args.contains("x") || args.contains("y")) {
      const auto x = int_arg(args, "x", -100000, 100000);
      if (!x) return reject(x.error());
      const auto y = int_arg(args, "y", -100000, 100000);
      if (!y) return reject(y.error());
      at = Point{static_cast<int>(*x), static_cast<int>(*y)};
    }
    const auto view = menu_view(res, me, *rid);
    ctx.host.popup_menu(me, *view, at, ctx.builtins.activator(me));
    return CommandResult::reply(nullptr);
  }
  if (name == "set_as_app_menu" || name == "set_as_window_menu") {
    if (node->kind != ItemKind::menu) return reject("menu " + std::to_string(*rid) + " is no menu");
    const MenuBars::Ref ref{std::string(me), *rid};
    if (name == "set_as_app_menu") {
      // One application bar exists at a time, replaced by whichever page set it last; a window bar
      // is keyed by the calling window.
      ctx.builtins.bars.application = ref;
    } else {
      ctx.builtins.bars.window[std::string(me)] = ref;
    }
    ctx.builtins.menus_changed(me);
    return CommandResult::reply(nullptr);
  }
  if (name == "set_as_windows_menu" || name == "set_as_help_menu") {
    // Special menus another system keeps in its menu bar; this desktop has
    // none, so the submenu stays what it is.
    if (node->kind != ItemKind::submenu) return reject("menu " + std::to_string(*rid) + " is no submenu");
    return CommandResult::reply(nullptr);
  }
  // From here on the rid must name an item: a top-level menu has no text, state or icon to change.
  if (node->kind == ItemKind::menu) return reject("menu " + std::to_string(*rid) + " is no item");
  if (name == "text") return CommandResult::reply(node->text);
  if (name == "is_enabled") return CommandResult::reply(node->enabled);
  if (name == "is_checked") {
    if (node->kind != ItemKind::check) return reject("item " + std::to_string(*rid) + " is no check item");
    return CommandResult::reply(node->checked);
  }
  if (name == "set_text") {
    const auto text = text_arg(args, "text");
    if (!text) return reject(text.error());
    node->text = *text;
  } else if (name == "set_enabled") {
    const auto enabled = bool_arg(args, "enabled");
    if (!enabled) return reject(enabled.error());
    node->enabled = *enabled;
  } else if (name == "set_checked") {
    if (node->kind != ItemKind::check) return reject("item " + std::to_string(*rid) + " is no check item");
    const auto checked = bool_arg(args, "checked");
    if (!checked) return reject(checked.error());
    node->checked = *checked;
  } else if (name == "set_accelerator") {
    const auto accelerator = optional_text_arg(args, "accelerator");
    if (!accelerator) return reject(accelerator.error());
    std::string desktop;
    if (*accelerator) {
      const auto parsed = desktop_accelerator(**accelerator);
      if (!parsed) return reject(invalid("accelerator", "an accelerator"));
      desktop = *parsed;
    }
    // An absent or null accelerator clears it to empty text.
    node->accelerator = desktop;
  } else if (name == "set_icon") {
    const auto icon = optional_rid_arg(args, "icon");
    if (!icon) return reject(icon.error());
    if (*icon && !res.get<PageImage>(me, **icon)) return reject("no image " + std::to_string(**icon));
    node->icon = *icon;
  } else {
    return CommandResult::reject(no_such_command("menu:" + std::string(name)));
  }
  // Every setter above falls through to one redraw; the getters returned before this point and
  // redraw nothing.
  ctx.builtins.menus_changed(me);
  return CommandResult::reply(nullptr);
}

}  // namespace shell::builtins
