// Page menus drawn with GTK: popped up over a window, or as its menu bar.
// A menu is drawn afresh from the page's tree each time; clicks go back to
// the page through the item's resource id.

#include "shell/gtk_shell_impl.hpp"

namespace shell {

namespace {

using builtins::ItemKind;
using builtins::MenuView;

// Menus draw their icons at this size.
constexpr int icon_px = 16;

// A copy of the page's callback and the item's id, owned by the item's activate handler and
// deleted by that handler's destroy notify when the handler is disconnected.
struct Activation {
  builtins::ItemActivated on_item;
  builtins::Rid rid;
};

// GdkPixbuf keeps its own reference to the bytes, so they can be released right away. The
// rowstride width*4 matches ImageData's packed RGBA rows. Every icon is scaled to 16x16 whatever
// its aspect ratio.
GdkPixbuf* pixbuf_of(const builtins::ImageData& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* full = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                              image.width * 4);
  g_bytes_unref(bytes);
  GdkPixbuf* small = gdk_pixbuf_scale_simple(full, icon_px, icon_px, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return small;
}

GtkWidget* render_menu(const MenuView& menu, const builtins::ItemActivated& on_item, GtkAccelGroup* accel);

GtkWidget* render_item(const MenuView& item, const builtins::ItemActivated& on_item, GtkAccelGroup* accel) {
  // A separator gets no label, icon, accelerator or handler.
  if (item.kind == ItemKind::separator) return gtk_separator_menu_item_new();
  GtkWidget* widget = item.kind == ItemKind::check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  if (item.kind == ItemKind::check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  if (item.icon) {
    GdkPixbuf* pixbuf = pixbuf_of(*item.icon);
    gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(pixbuf));
    g_object_unref(pixbuf);
  }
  GtkWidget* label = gtk_accel_label_new(item.text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(widget), box);
  gtk_widget_set_sensitive(widget, item.enabled);
  if (!item.accelerator.empty()) {
    guint key = 0;
    GdkModifierType mods{};
    // An accelerator that does not parse leaves key at 0 and is ignored.
    gtk_accelerator_parse(item.accelerator.c_str(), &key, &mods);
    if (key != 0) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
      // The key is always shown in the label, but it is bound only when an accel group is passed:
      // the menu bar passes one, popups pass none.
      if (accel) gtk_widget_add_accelerator(widget, "activate", accel, key, mods, GTK_ACCEL_MASK);
    }
  }
  if (item.kind == ItemKind::submenu) {
    // Submenus are drawn recursively and get no activate handler of their own; their leaves carry
    // the callback.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), render_menu(item, on_item, accel));
  } else {
    g_signal_connect_data(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                            auto* a = static_cast<Activation*>(data);
                            if (a->on_item) a->on_item(a->rid);
                          }),
                          new Activation{on_item, item.rid},
                          [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
  }
  return widget;
}

void fill(GtkMenuShell* shell, const MenuView& menu, const builtins::ItemActivated& on_item, GtkAccelGroup* accel) {
  for (const auto& child : menu.children) gtk_menu_shell_append(shell, render_item(child, on_item, accel));
}

GtkWidget* render_menu(const MenuView& menu, const builtins::ItemActivated& on_item, GtkAccelGroup* accel) {
  GtkWidget* widget = gtk_menu_new();
  fill(GTK_MENU_SHELL(widget), menu, on_item, accel);
  return widget;
}

}  // namespace

void GtkBuiltinHost::popup_menu(std::string_view window, const MenuView& menu, std::optional<builtins::Point> at,
                                builtins::ItemActivated on_item) {
  ShellWindow* w = impl_.find(window);
  if (!w) return;
  GdkWindow* gw = gtk_widget_get_window(w->window);
  if (!gw || !gtk_widget_get_visible(w->window)) return;
  // No accel group: a popup shows shortcuts without binding them.
  GtkWidget* popup = render_menu(menu, on_item, nullptr);
  gtk_widget_show_all(popup);
  gtk_menu_attach_to_widget(GTK_MENU(popup), w->window, nullptr);
  // A click deactivates the menu before it activates the item: the menu
  // goes only after that.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // The destroy waits for idle so that the item's activate, which follows the
                     // deactivate, still finds its widget; the extra reference keeps the menu
                     // alive until then.
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT_IDLE,
                         [](gpointer data) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(data));
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(shell), g_object_unref);
                   }),
                   nullptr);
  // A given point is in physical pixels and is divided back to logical ones; without one, the
  // pointer is read relative to gw, already in logical pixels.
  const int scale = std::max(1, gtk_widget_get_scale_factor(w->window));
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    rect.x = at->x / scale;
    rect.y = at->y / scale;
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
    gdk_window_get_device_position(gw, gdk_seat_get_pointer(seat), &rect.x, &rect.y, nullptr);
  }
  // The menu opens with its top-left corner at that 1x1 rectangle.
  gtk_menu_popup_at_rect(GTK_MENU(popup), gw, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void GtkBuiltinHost::set_menu_bar(std::string_view window, const MenuView* menu, builtins::ItemActivated on_item) {
  ShellWindow* w = impl_.find(window);
  if (!w) return;
  // Any previous bar and its accel group are torn down first, so their shortcuts stop working; a
  // null menu only removes them.
  if (w->menu_bar) {
    gtk_widget_destroy(w->menu_bar);
    w->menu_bar = nullptr;
  }
  if (w->accel) {
    gtk_window_remove_accel_group(GTK_WINDOW(w->window), w->accel);
    g_object_unref(w->accel);
    w->accel = nullptr;
  }
  if (!menu) return;
  w->accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(w->window), w->accel);
  w->menu_bar = gtk_menu_bar_new();
  fill(GTK_MENU_SHELL(w->menu_bar), *menu, on_item, w->accel);
  // The new bar and its accel group are kept on the window so that the next call can remove them.
  gtk_box_pack_start(GTK_BOX(w->box), w->menu_bar, FALSE, FALSE, 0);
  gtk_widget_show_all(w->menu_bar);
}

}  // namespace shell
