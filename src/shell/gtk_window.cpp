// Windows: building, state tracking, operations and queries.

#include <gdk/gdkx.h>

#include <cmath>
#include <condition_variable>

#include "shell/engine_policy.hpp"
#include "shell/gtk_shell_impl.hpp"

namespace shell {

namespace {

using Impl = GtkShell::Impl;

struct Bound {
  Impl* impl;
  std::string label;
};

Bound* bind(Impl* impl, std::string_view label) { return new Bound{impl, std::string(label)}; }
void unbind(gpointer data, GClosure*) { delete static_cast<Bound*>(data); }

ShellWindow* window_of(gpointer data) {
  auto* b = static_cast<Bound*>(data);
  return b->impl->find(b->label);
}

int logical(double v) { return static_cast<int>(std::lround(v)); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* b = static_cast<Bound*>(data);
  ShellWindow* w = b->impl->find(b->label);
  if (!w) return FALSE;
  w->in_close_request = true;
  w->close_prevented = false;
  b->impl->window_event(*w, WindowEvent::close_requested);
  w = b->impl->find(b->label);  // the handler may have closed it
  if (!w) return TRUE;
  w->in_close_request = false;
  return w->close_prevented ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* b = static_cast<Bound*>(data);
  auto it = b->impl->windows.find(b->label);
  if (it == b->impl->windows.end()) return;
  std::unique_ptr<ShellWindow> gone = std::move(it->second);
  b->impl->windows.erase(it);
  b->impl->forget_snapshot(b->label);
  b->impl->window_event(*gone, WindowEvent::destroyed);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* b = static_cast<Bound*>(data);
  ShellWindow* w = window_of(data);
  if (!w) return FALSE;
  const bool moved = event->x != w->last_x || event->y != w->last_y;
  const bool resized = event->width != w->last_width || event->height != w->last_height;
  w->last_x = event->x;
  w->last_y = event->y;
  w->last_width = event->width;
  w->last_height = event->height;
  b->impl->update_snapshot(*w);
  if (moved) b->impl->window_event(*w, WindowEvent::moved);
  if (resized) b->impl->window_event(*w, WindowEvent::resized);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* b = static_cast<Bound*>(data);
  ShellWindow* w = window_of(data);
  if (!w) return FALSE;
  b->impl->update_snapshot(*w);
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    const bool iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    b->impl->window_event(*w, iconified ? WindowEvent::minimized : WindowEvent::restored);
  }
  return FALSE;
}

gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* b = static_cast<Bound*>(data);
  ShellWindow* w = window_of(data);
  if (!w) return FALSE;
  b->impl->update_snapshot(*w);
  b->impl->window_event(*w, event->in ? WindowEvent::focused : WindowEvent::unfocused);
  return FALSE;
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* b = static_cast<Bound*>(data);
  ShellWindow* w = window_of(data);
  if (!w) return FALSE;
  // The input shape set before mapping is reset by GTK; set it here.
  b->impl->apply_input_shape(*w);
  b->impl->update_snapshot(*w);
  return FALSE;
}

gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  auto* b = static_cast<Bound*>(data);
  if (ShellWindow* w = window_of(data)) b->impl->update_snapshot(*w);
  return FALSE;
}

gboolean raise_popups(gpointer data) {
  static_cast<Impl*>(data)->keep_popups_on_top();
  return G_SOURCE_CONTINUE;
}

template <typename F>
void connect(GtkWidget* widget, const char* signal, F handler, Impl* impl, std::string_view label) {
  g_signal_connect_data(widget, signal, G_CALLBACK(handler), bind(impl, label), unbind,
                        GConnectFlags{});
}

}  // namespace

void GtkShell::Impl::update_snapshot(ShellWindow& w) {
  WindowSnapshot s;
  s.visible = gtk_widget_get_visible(w.window);
  s.scale = gtk_widget_get_scale_factor(w.window);
  if (GdkWindow* gw = gtk_widget_get_window(w.window)) {
    const auto state = gdk_window_get_state(gw);
    s.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    s.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    s.focused = (state & GDK_WINDOW_STATE_FOCUSED) != 0 || gtk_window_is_active(GTK_WINDOW(w.window));
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gw, &frame);
    s.outer = {frame.x * s.scale, frame.y * s.scale, static_cast<std::uint32_t>(frame.width * s.scale),
               static_cast<std::uint32_t>(frame.height * s.scale)};
    if (GDK_IS_X11_WINDOW(gw)) s.xid = gdk_x11_window_get_xid(gw);
  }
  std::lock_guard guard(state_lock);
  snapshots[w.label] = s;
}

void GtkShell::Impl::window_event(ShellWindow& w, WindowEvent event) {
  if (config.window_event_handler) config.window_event_handler(w.label, event);
}

void GtkShell::Impl::apply_input_shape(ShellWindow& w) {
  GdkWindow* gw = gtk_widget_get_window(w.window);
  if (!gw) return;
  if (w.ignore_cursor) {
    cairo_region_t* none = cairo_region_create();
    gdk_window_input_shape_combine_region(gw, none, 0, 0);
    cairo_region_destroy(none);
  } else {
    gdk_window_input_shape_combine_region(gw, nullptr, 0, 0);
  }
}

void GtkShell::Impl::keep_popups_on_top() {
  for (auto& [label, w] : windows) {
    const bool popup = w->options.click_through || w->options.popup;
    if (popup && w->options.always_on_top && gtk_widget_get_visible(w->window)) {
      if (GdkWindow* gw = gtk_widget_get_window(w->window)) gdk_window_raise(gw);
    }
  }
}

bool GtkShell::Impl::build_window(std::string_view label, const WindowOptions& o, double min_w,
                                  double min_h) {
  if (find(label) || label.empty() || !context) return false;
  auto w = std::make_unique<ShellWindow>();
  w->label = std::string(label);
  w->options = o;
  w->ignore_cursor = o.click_through;
  const bool popup = o.click_through || o.popup;
  // Override-redirect popups: a reparenting window manager's frame would
  // swallow the clicks that should pass through an overlay.
  w->window = gtk_window_new(popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, o.title.c_str());
  gtk_window_set_decorated(win, o.decorations && !popup);
  gtk_window_set_resizable(win, o.resizable);
  gtk_window_set_keep_above(win, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, o.skip_taskbar);
  gtk_window_set_focus_on_map(win, o.focus);
  gtk_window_set_accept_focus(win, o.focusable);
  if (o.resizable) {
    gtk_window_set_default_size(win, logical(o.width), logical(o.height));
  }
  if (min_w > 0 || min_h > 0) {
    GdkGeometry hints{};
    hints.min_width = logical(min_w);
    hints.min_height = logical(min_h);
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (o.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window))) {
      gtk_widget_set_visual(w->window, rgba);
    }
    gtk_widget_set_app_paintable(w->window, TRUE);
  }
  if (o.x && o.y) {
    gtk_window_move(win, logical(*o.x), logical(*o.y));
  } else if (o.center) {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  }

  w->view = new_view(*w);
  if (!w->view) {
    gtk_widget_destroy(w->window);
    return false;
  }
  if (!o.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(w->view), logical(o.width), logical(o.height));
  }
  if (o.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  gtk_widget_show(GTK_WIDGET(w->view));

  GtkWidget* widget = w->window;
  ShellWindow* raw = w.get();
  windows.emplace(w->label, std::move(w));
  connect(widget, "delete-event", on_delete, this, label);
  connect(widget, "destroy", on_destroy, this, label);
  connect(widget, "configure-event", on_configure, this, label);
  connect(widget, "window-state-event", on_window_state, this, label);
  connect(widget, "focus-in-event", on_focus_change, this, label);
  connect(widget, "focus-out-event", on_focus_change, this, label);
  connect(widget, "map-event", on_map, this, label);
  connect(widget, "unmap-event", on_unmap, this, label);

  // Realised at once so the native handle exists while the window is hidden.
  gtk_widget_realize(widget);
  webkit_web_view_load_uri(raw->view, o.url.c_str());
  if (o.visible) {
    gtk_widget_show(widget);
    if (popup && o.always_on_top && raise_timer == 0) {
      raise_timer = g_timeout_add(1000, raise_popups, this);
    }
  }
  update_snapshot(*raw);
  return true;
}

void GtkShell::Impl::lock_down(ShellWindow& w) {
  if (w.locked_down) return;
  w.locked_down = true;
  WebKitSettings* settings = webkit_web_view_get_settings(w.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_web_view_set_zoom_level(w.view, 1.0);
  g_signal_connect(w.view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) -> gboolean {
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(w.view, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                     if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
                   }),
                   nullptr);
  g_signal_connect(w.view, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer) -> gboolean {
                     if (!(key->state & GDK_CONTROL_MASK)) return FALSE;
                     switch (key->keyval) {
                       case GDK_KEY_plus: case GDK_KEY_minus: case GDK_KEY_equal: case GDK_KEY_0:
                       case GDK_KEY_KP_Add: case GDK_KEY_KP_Subtract: case GDK_KEY_KP_0:
                         return TRUE;
                       default:
                         return FALSE;
                     }
                   }),
                   nullptr);
  g_signal_connect(w.view, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* scroll, gpointer) -> gboolean {
                     return (scroll->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
                   }),
                   nullptr);
}

// --- the interface's window operations ---

bool GtkShell::create_window(std::string_view label, const WindowOptions& options) {
  if (std::this_thread::get_id() == impl_->main_thread || !impl_->loop_running) {
    return impl_->build_window(label, options, 0, 0);
  }
  // From another thread: built by the loop while this thread waits, which is
  // safe as long as the caller holds no lock the main thread could need.
  struct Pending {
    std::mutex lock;
    std::condition_variable done;
    std::optional<bool> built;
  };
  auto pending = std::make_shared<Pending>();
  impl_->run_on_main([impl = impl_.get(), pending, name = std::string(label), options] {
    const bool built = impl->build_window(name, options, 0, 0);
    std::lock_guard guard(pending->lock);
    pending->built = built;
    pending->done.notify_one();
  });
  std::unique_lock guard(pending->lock);
  if (!pending->done.wait_for(guard, std::chrono::seconds(10), [&] { return pending->built.has_value(); })) {
    return false;  // the loop is gone or stuck
  }
  return *pending->built;
}

bool GtkShell::has_window(std::string_view label) const {
  std::lock_guard guard(impl_->state_lock);
  return impl_->snapshots.contains(std::string(label));
}

namespace {
// Runs `op` on the main thread with the window, when it still exists.
template <typename Op>
void with_window(Impl& impl, std::string_view label, Op op) {
  impl.run_on_main([&impl, name = std::string(label), op = std::move(op)]() mutable {
    if (ShellWindow* w = impl.find(name)) op(*w);
  });
}
}  // namespace

void GtkShell::show(std::string_view label) {
  with_window(*impl_, label, [this](ShellWindow& w) {
    gtk_widget_show(w.window);
    const bool popup = w.options.click_through || w.options.popup;
    if (popup && w.options.always_on_top) {
      if (GdkWindow* gw = gtk_widget_get_window(w.window)) gdk_window_raise(gw);
      if (impl_->raise_timer == 0) impl_->raise_timer = g_timeout_add(1000, raise_popups, impl_.get());
    }
    impl_->update_snapshot(w);
  });
}

void GtkShell::hide(std::string_view label) {
  with_window(*impl_, label, [this](ShellWindow& w) {
    gtk_widget_hide(w.window);
    impl_->update_snapshot(w);
  });
}

void GtkShell::close(std::string_view label) {
  with_window(*impl_, label, [](ShellWindow& w) { gtk_window_close(GTK_WINDOW(w.window)); });
}

void GtkShell::unminimize(std::string_view label) {
  with_window(*impl_, label, [](ShellWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

void GtkShell::focus(std::string_view label) {
  with_window(*impl_, label, [](ShellWindow& w) {
    // A server timestamp, so focus-stealing prevention lets an explicit
    // request through.
    guint32 time = GDK_CURRENT_TIME;
    if (GdkWindow* gw = gtk_widget_get_window(w.window); gw && GDK_IS_X11_WINDOW(gw)) {
      time = gdk_x11_get_server_time(gw);
    }
    gtk_window_present_with_time(GTK_WINDOW(w.window), time);
  });
}

void GtkShell::set_position(std::string_view label, double x, double y) {
  with_window(*impl_, label, [x, y](ShellWindow& w) { gtk_window_move(GTK_WINDOW(w.window), logical(x), logical(y)); });
}

void GtkShell::set_size(std::string_view label, double width, double height) {
  with_window(*impl_, label, [width, height](ShellWindow& w) {
    if (w.options.resizable) {
      gtk_window_resize(GTK_WINDOW(w.window), logical(width), logical(height));
    } else {
      gtk_widget_set_size_request(GTK_WIDGET(w.view), logical(width), logical(height));
      gtk_window_resize(GTK_WINDOW(w.window), logical(width), logical(height));
    }
  });
}

void GtkShell::set_always_on_top(std::string_view label, bool on) {
  with_window(*impl_, label, [on](ShellWindow& w) {
    w.options.always_on_top = on;
    gtk_window_set_keep_above(GTK_WINDOW(w.window), on);
  });
}

void GtkShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  with_window(*impl_, label, [this, ignore](ShellWindow& w) {
    w.ignore_cursor = ignore;
    impl_->apply_input_shape(w);
  });
}

void GtkShell::set_webview_visible(std::string_view label, bool visible) {
  with_window(*impl_, label, [visible](ShellWindow& w) { gtk_widget_set_visible(GTK_WIDGET(w.view), visible); });
}

void GtkShell::lock_down_webview(std::string_view label) {
  with_window(*impl_, label, [this](ShellWindow& w) { impl_->lock_down(w); });
}

void GtkShell::clear_website_data(std::string_view label, std::function<void(bool cleared)> done) {
  impl_->run_on_main([this, name = std::string(label), done = std::move(done)]() mutable {
    ShellWindow* w = impl_->find(name);
    if (!w || !w->view) {
      done(false);
      return;
    }
    clear_all_website_data(webkit_web_view_get_website_data_manager(w->view), 2000, std::move(done));
  });
}

void GtkShell::prevent_close(std::string_view label) {
  if (ShellWindow* w = impl_->find(label); w && w->in_close_request) w->close_prevented = true;
}

bool GtkShell::is_visible(std::string_view label) const { return impl_->snapshot(label).visible; }
bool GtkShell::is_minimized(std::string_view label) const { return impl_->snapshot(label).minimized; }

std::optional<Rect> GtkShell::outer_rect(std::string_view label) const {
  if (!has_window(label)) return std::nullopt;
  return impl_->snapshot(label).outer;
}

double GtkShell::scale_factor(std::string_view label) const { return impl_->snapshot(label).scale; }

std::optional<std::uint64_t> GtkShell::native_handle(std::string_view label) const {
  const auto s = impl_->snapshot(label);
  if (s.xid == 0) return std::nullopt;
  return s.xid;
}

namespace {
std::vector<Monitor> read_monitors() {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    const int scale = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    list.push_back({model ? model : "",
                    {g.x * scale, g.y * scale, static_cast<std::uint32_t>(g.width * scale),
                     static_cast<std::uint32_t>(g.height * scale)},
                    static_cast<double>(scale),
                    gdk_monitor_is_primary(m) != FALSE});
  }
  return list;
}
}  // namespace

std::vector<Monitor> GtkShell::monitors() const {
  // GDK is main-thread only; other threads get the list through the loop and
  // give up after a while rather than hang when the loop is busy or gone.
  if (std::this_thread::get_id() == impl_->main_thread || !impl_->loop_running) return read_monitors();
  struct Pending {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::vector<Monitor> list;
  };
  auto pending = std::make_shared<Pending>();
  impl_->run_on_main([pending] {
    auto list = read_monitors();
    std::lock_guard guard(pending->lock);
    pending->list = std::move(list);
    pending->finished = true;
    pending->done.notify_one();
  });
  std::unique_lock guard(pending->lock);
  pending->done.wait_for(guard, std::chrono::seconds(2), [&] { return pending->finished; });
  return std::move(pending->list);
}

}  // namespace shell
