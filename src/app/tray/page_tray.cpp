/*
 * Bridges a page's tray icon to a StatusNotifierItem on its own bus connection: make_page_tray
 * builds the item's options from the page's settings, and PageTrayIcon passes later updates on.
 * Menu entries carry each item's resource id as decimal text, which a click parses back before
 * calling the page's activation callback. That callback sits in a shared slot that set_menu
 * replaces, so clicks always reach the current one.
 */
#include "app/tray/page_tray.hpp"

#include <charconv>

namespace tray {

namespace {

using shell::builtins::ItemKind;

IconPixmap pixmap_of(const shell::builtins::ImageData& image) {
  // An image that fails the size checks becomes an empty pixmap, which the item publishes as no
  // picture; the stride assumes tightly packed rows of width*4 bytes.
  return icon_pixmap_from_rgba(image.width, image.height, image.width * 4, 4, image.rgba).value_or(IconPixmap{});
}

class PageTrayIcon final : public shell::builtins::TrayIcon {
 public:
  PageTrayIcon(std::unique_ptr<StatusNotifierItem> item, std::shared_ptr<shell::builtins::ItemActivated> on_item)
      : item_(std::move(item)), on_item_(std::move(on_item)) {}

  void set_icon(const shell::builtins::ImageData* icon) override { item_->set_icon(icon ? pixmap_of(*icon) : IconPixmap{}); }
  void set_menu(const shell::builtins::MenuView* menu, shell::builtins::ItemActivated on_item) override {
    *on_item_ = std::move(on_item);
    item_->set_menu(menu ? page_menu_entries(*menu) : std::vector<MenuEntry>{});
  }
  void set_tooltip(const std::string& tooltip) override { item_->set_tooltip(tooltip); }
  void set_title(const std::string& title) override { item_->set_title(title); }
  void set_visible(bool visible) override { item_->set_visible(visible); }
  void set_menu_on_left_click(bool on) override { item_->set_menu_on_left_click(on); }

 private:
  std::unique_ptr<StatusNotifierItem> item_;
  std::shared_ptr<shell::builtins::ItemActivated> on_item_;
};

}  // namespace

std::vector<MenuEntry> page_menu_entries(const shell::builtins::MenuView& menu) {
  std::vector<MenuEntry> entries;
  for (const auto& child : menu.children) {
    MenuEntry entry;
    entry.id = std::to_string(child.rid);
    entry.text = child.text;
    entry.enabled = child.enabled;
    switch (child.kind) {
      case ItemKind::separator:
        entry.kind = EntryKind::separator;
        // Separators lose id and text; the item attaches no id to them, so they never report a
        // click.
        entry.id.clear();
        entry.text.clear();
        break;
      case ItemKind::check:
        entry.kind = EntryKind::check;
        entry.checked = child.checked;
        break;
      case ItemKind::submenu:
        entry.kind = EntryKind::text;
        entry.children = page_menu_entries(child);
        break;
      default:
        entry.kind = EntryKind::text;
        break;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

shell::builtins::TrayPointer page_pointer(const IconEvent& event) {
  // Both tables are indexed by the enums' numeric values, so each table's order must follow its
  // enum's declared order.
  static constexpr const char* kinds[] = {"click", "double_click", "enter", "move", "leave"};
  static constexpr const char* buttons[] = {"left", "right", "middle"};
  return {kinds[static_cast<int>(event.kind)], buttons[static_cast<int>(event.button)],
          event.state == ButtonState::down ? "down" : "up"};
}

std::unique_ptr<shell::builtins::TrayIcon> make_page_tray(shell::builtins::TraySettings settings) {
  auto on_item = std::make_shared<shell::builtins::ItemActivated>(std::move(settings.on_item));
  // A page may remove its icon at any time, and the tray must then drop it.
  StatusNotifierOptions options;
  options.own_connection = true;
  options.id = settings.id;
  options.title = settings.title;
  options.tooltip = settings.tooltip;
  if (settings.icon) options.icon = pixmap_of(*settings.icon);
  options.menu_on_left_click = settings.menu_on_left_click;
  // Only an id that parses completely and a non-empty slot lead to a call: "42" gives rid 42,
  // while "42x" stops at x and is ignored.
  options.on_menu_item = [on_item](std::string_view id) {
    shell::builtins::Rid rid = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), rid);
    if (error != std::errc() || end != id.data() + id.size() || !*on_item) return;
    // A copy: the click redraws the menu, which replaces the callback.
    const auto activated = *on_item;
    activated(rid);
  };
  // The pointer callback is moved into the lambda; an empty one drops the events.
  options.on_icon_event = [on_pointer = std::move(settings.on_pointer)](const IconEvent& event) {
    if (on_pointer) on_pointer(page_pointer(event));
  };
  auto item = StatusNotifierItem::create(std::move(options), settings.menu ? page_menu_entries(*settings.menu)
                                                                       : std::vector<MenuEntry>{});
  // Any failure in creating the item, a missing session bus included, gives a null icon.
  if (!item) return nullptr;
  // The same slot is shared by the click handler and the icon, so set_menu's replacement reaches
  // later clicks.
  return std::make_unique<PageTrayIcon>(std::move(item), std::move(on_item));
}

}  // namespace tray
