// The desktop side of the shell's built-in page commands: what each module
// asks of GTK and GDK. Arguments were read and access checked before any of
// these run (shell/builtins).

#include <gdk/gdkx.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "shell/gtk_shell_impl.hpp"
#include "shell/page_rules.hpp"

namespace shell {

namespace {

using builtins::Extent;
using builtins::Point;

// An unrealized widget has no GdkWindow; the empty state then reads as not fullscreen, not
// minimized and not maximized.
GdkWindowState state_of(GtkWidget* window) {
  GdkWindow* gw = gtk_widget_get_window(window);
  return gw ? gdk_window_get_state(gw) : GdkWindowState{};
}

// Dark when the settings ask for the dark variant, or when the theme name contains "dark" in any
// case. Example: "Adwaita-dark" gives true even with prefer-dark off.
bool dark_theme(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  // Each char passes as unsigned char, which keeps tolower defined for bytes above 127.
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
  return prefer_dark || name.find("dark") != std::string::npos;
}

}  // namespace

GtkBuiltinHost::GtkBuiltinHost(GtkShell::Impl& impl) : impl_(impl) {}

// Updates the window's set of listened events, then tells the window about that event in either
// direction. Erasing an event that was never listened to is harmless, and an unknown window is
// ignored.
void GtkBuiltinHost::page_listens(std::string_view window, std::string_view event, bool on) {
  ShellWindow* w = impl_.find(window);
  if (!w) return;
  if (on) {
    w->listened.insert(std::string(event));
  } else {
    w->listened.erase(std::string(event));
  }
  GtkShell::Impl::page_listens_anew(*w, event);
}

// With a target the event goes to that window only; without one, it goes to all windows.
void GtkBuiltinHost::emit(std::optional<std::string_view> target, std::string_view event, const Json& payload) {
  if (target) {
    impl_.owner.emit_to(*target, event, payload);
  } else {
    impl_.owner.emit(event, payload);
  }
}

// Labels come out in the iteration order of impl_.windows.
std::vector<std::string> GtkBuiltinHost::window_labels() {
  std::vector<std::string> labels;
  for (const auto& [label, w] : impl_.windows) labels.push_back(label);
  return labels;
}

// GDK reports logical coordinates; each is multiplied by the window's integer scale factor to give
// physical pixels. Example: origin (100,50) at scale 2 gives (200,100). Without a GdkWindow,
// positions and sizes stay zero.
std::optional<builtins::WindowFacts> GtkBuiltinHost::window_facts(std::string_view label) {
  ShellWindow* w = impl_.find(label);
  if (!w) return std::nullopt;
  GtkWindow* win = GTK_WINDOW(w->window);
  GdkWindow* gw = gtk_widget_get_window(w->window);
  const auto state = state_of(w->window);
  const int scale = gtk_widget_get_scale_factor(w->window);
  // Click-through and popup windows are both treated as unmanaged.
  const bool popup = w->options.click_through || w->options.popup;
  builtins::WindowFacts f;
  const char* title = gtk_window_get_title(win);
  f.title = title ? title : "";
  f.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  f.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  f.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  f.focused = gtk_window_is_active(win) != 0;
  f.decorated = gtk_window_get_decorated(win) != 0;
  f.resizable = gtk_window_get_resizable(win) != 0;
  // The window manager iconifies managed windows only.
  f.minimizable = !popup;
  f.closable = gtk_window_get_deletable(win) != 0;
  f.visible = gtk_widget_get_visible(w->window) != 0;
  f.enabled = gtk_widget_get_sensitive(w->window) != 0;
  // Taken from the options the window was made with, not read back from the window manager.
  f.always_on_top = w->options.always_on_top;
  f.dark = dark_theme(w->window);
  f.scale = scale;
  if (gw) {
    int x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    f.inner_position = {x * scale, y * scale};
    f.inner_size = {gdk_window_get_width(gw) * scale, gdk_window_get_height(gw) * scale};
    GdkRectangle frame{};
    // The frame extents include the decorations, so the outer rectangle encloses the inner one.
    gdk_window_get_frame_extents(gw, &frame);
    f.outer_position = {frame.x * scale, frame.y * scale};
    f.outer_size = {frame.width * scale, frame.height * scale};
  }
  return f;
}

void GtkBuiltinHost::window_action(std::string_view label, builtins::WindowAction action) {
  ShellWindow* w = impl_.find(label);
  if (!w) return;
  GtkWindow* win = GTK_WINDOW(w->window);
  GdkWindow* gw = gtk_widget_get_window(w->window);
  switch (action) {
    case builtins::WindowAction::close:
      gtk_window_close(win);
      break;
    case builtins::WindowAction::hide:
      gtk_widget_hide(w->window);
      break;
    case builtins::WindowAction::show:
      gtk_widget_show(w->window);
      break;
    case builtins::WindowAction::minimize:
      gtk_window_iconify(win);
      break;
    case builtins::WindowAction::set_focus:
      // On X11 the current server time is passed as the request's timestamp instead of
      // GDK_CURRENT_TIME.
      gtk_window_present_with_time(win, gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME);
      break;
    case builtins::WindowAction::toggle_maximize:
      // Reads GTK's present state, so a window maximized by the user is restored.
      if (gtk_window_is_maximized(win)) {
        gtk_window_unmaximize(win);
      } else {
        gtk_window_maximize(win);
      }
      break;
    case builtins::WindowAction::start_dragging:
      if (w->options.click_through || w->options.popup) {
        // These windows are moved by the shell's own routine rather than by the window manager.
        impl_.begin_popup_drag(*w);
      } else {
        // Called while the page's mouse button is still down: the window
        // manager takes the pointer from here.
        const Point at = cursor_position();
        // cursor_position gives physical pixels, and begin_move_drag wants logical ones, hence the
        // division; max(1, …) keeps the divisor nonzero. Example: cursor (800,600) at scale 2
        // starts the drag at (400,300).
        gtk_window_begin_move_drag(win, 1, at.x / std::max(1, gtk_widget_get_scale_factor(w->window)),
                                   at.y / std::max(1, gtk_widget_get_scale_factor(w->window)), GDK_CURRENT_TIME);
      }
      break;
  }
}

std::vector<builtins::MonitorFacts> GtkBuiltinHost::monitors() {
  std::vector<builtins::MonitorFacts> list;
  for (const Monitor& m : read_monitors()) {
    // Monitor bounds are copied unchanged; width and height are cast to int.
    list.push_back({m.name, {m.bounds.x, m.bounds.y},
                    {static_cast<int>(m.bounds.width), static_cast<int>(m.bounds.height)}, m.scale_factor, m.primary});
  }
  return list;
}

// GDK gives the pointer in logical coordinates; they are scaled by the factor of the monitor under
// the pointer, or by 1 when the display has no monitors. Example: (400,300) on a scale-2 monitor
// gives (800,600).
Point GtkBuiltinHost::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  gint x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  int scale = 1;
  if (gdk_display_get_n_monitors(display) > 0) {
    if (GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y)) scale = gdk_monitor_get_scale_factor(m);
  }
  return {x * scale, y * scale};
}

}  // namespace shell

namespace shell {

std::optional<builtins::ViewFacts> GtkBuiltinHost::view_facts(std::string_view label) {
  ShellWindow* w = impl_.find(label);
  if (!w || !w->view) return std::nullopt;
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(w->view), &a);
  const int scale = gtk_widget_get_scale_factor(w->window);
  // The view's allocation, in logical pixels, scaled by the window's factor to match WindowFacts.
  return builtins::ViewFacts{{a.x * scale, a.y * scale}, {a.width * scale, a.height * scale}};
}

void GtkBuiltinHost::toggle_devtools(std::string_view label) {
  ShellWindow* w = impl_.find(label);
  if (!w || !w->view) return;
  // Our views keep the developer tools off (and locked down); the toggle
  // only acts on a view that allows them.
  if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(w->view))) return;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
  // A live inspector web view means the tools are open, so the toggle closes them; otherwise it
  // shows them.
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

builtins::FolderFacts GtkBuiltinHost::folders() {
  builtins::FolderFacts f;
  // A null from GLib becomes an empty string.
  auto text = [](const char* s) { return std::string(s ? s : ""); };
  f.home = text(g_get_home_dir());
  f.config = text(g_get_user_config_dir());
  f.data = text(g_get_user_data_dir());
  f.cache = text(g_get_user_cache_dir());
  f.runtime = text(g_get_user_runtime_dir());
  f.temp = text(g_get_tmp_dir());
  // executable_dir stays empty when the executable path is unknown, and resource_dir below falls
  // back to it.
  if (!impl_.executable.empty()) f.executable_dir = std::filesystem::path(impl_.executable).parent_path().string();
  f.resource_dir = impl_.config.resource_dir ? impl_.config.resource_dir->string() : f.executable_dir;
  gchar* cwd = g_get_current_dir();
  f.current_dir = text(cwd);
  g_free(cwd);
  const std::pair<const char*, GUserDirectory> user[] = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},   {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD}, {"audio", G_USER_DIRECTORY_MUSIC},
      {"picture", G_USER_DIRECTORY_PICTURES},  {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
      {"template", G_USER_DIRECTORY_TEMPLATES}, {"video", G_USER_DIRECTORY_VIDEOS},
  };
  for (const auto& [name, dir] : user) {
    // Only directories GLib knows get a key; the others are left out of the map.
    if (const char* path = g_get_user_special_dir(dir)) f.user[name] = path;
  }
  return f;
}

std::unique_ptr<builtins::TrayIcon> GtkBuiltinHost::new_tray(builtins::TraySettings settings) {
  // Without a tray factory in the configuration there is no tray, and callers get nullptr.
  if (!impl_.config.make_tray) return nullptr;
  return impl_.config.make_tray(std::move(settings));
}

}  // namespace shell
