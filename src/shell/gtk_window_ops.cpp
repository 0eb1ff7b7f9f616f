// Windows: the interface's operations and queries, from any thread.

#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include <charconv>
#include <chrono>
#include <condition_variable>

#include "shell/engine_policy.hpp"
#include "shell/gtk_shell_impl.hpp"

namespace shell {

using Impl = GtkShell::Impl;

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
      // Where it belongs, which for an overlay is under a window that
      // covers the overlays, not on top of the stack.
      impl_->keep_popups_on_top();
      impl_->start_raising_popups();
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

void GtkShell::minimize(std::string_view label) {
  with_window(*impl_, label, [](ShellWindow& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
}

void GtkShell::unminimize(std::string_view label) {
  with_window(*impl_, label, [](ShellWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

void GtkShell::focus(std::string_view label) {
  with_window(*impl_, label, [](ShellWindow& w) {
    // The time of the user's last click or key on our windows (the click
    // that asked for this window), so focus-stealing prevention sees a
    // request the user made; the server's time when there was none yet.
    guint32 time = GDK_CURRENT_TIME;
    if (GdkWindow* gw = gtk_widget_get_window(w.window); gw && GDK_IS_X11_WINDOW(gw)) {
      time = gdk_x11_display_get_user_time(gdk_window_get_display(gw));
      if (time == 0) time = gdk_x11_get_server_time(gw);
    }
    gtk_window_present_with_time(GTK_WINDOW(w.window), time);
  });
}

void GtkShell::set_position(std::string_view label, double x, double y) {
  with_window(*impl_, label, [x, y](ShellWindow& w) { gtk_window_move(GTK_WINDOW(w.window), logical_px(x), logical_px(y)); });
}

void GtkShell::set_size(std::string_view label, double width, double height) {
  with_window(*impl_, label, [width, height](ShellWindow& w) {
    if (w.options.resizable) {
      gtk_window_resize(GTK_WINDOW(w.window), logical_px(width), logical_px(height));
    } else {
      // Kept as the window's size: a view made anew after its web process
      // ended takes it, not the size the window was built with.
      w.options.width = width;
      w.options.height = height;
      gtk_widget_set_size_request(GTK_WIDGET(w.view), logical_px(width), logical_px(height));
      // GTK forgets a hidden widget's measured size only when asked: a view
      // hidden while it is given a size would otherwise keep its old one once
      // shown, and with it the window and the window manager's size hints.
      gtk_widget_queue_resize(GTK_WIDGET(w.view));
      gtk_window_resize(GTK_WINDOW(w.window), logical_px(width), logical_px(height));
    }
  });
}

void GtkShell::set_always_on_top(std::string_view label, bool on) {
  with_window(*impl_, label, [this, on](ShellWindow& w) {
    w.options.always_on_top = on;
    gtk_window_set_keep_above(GTK_WINDOW(w.window), on);
    // No window manager stacks a popup: the shell raises it itself, and
    // then puts every kept window where it belongs.
    const bool popup = w.options.click_through || w.options.popup;
    if (!popup || !on || !gtk_widget_get_visible(w.window)) return;
    if (GdkWindow* gw = gtk_widget_get_window(w.window)) gdk_window_raise(gw);
    impl_->keep_popups_on_top();
    impl_->start_raising_popups();
  });
}

void GtkShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  with_window(*impl_, label, [this, ignore](ShellWindow& w) {
    w.ignore_cursor = ignore;
    impl_->apply_input_shape(w);
  });
}

void GtkShell::set_webview_visible(std::string_view label, bool visible) {
  with_window(*impl_, label, [visible](ShellWindow& w) {
    w.view_hidden = !visible;
    gtk_widget_set_visible(GTK_WIDGET(w.view), visible);
  });
}

void GtkShell::set_background_color(std::string_view label, std::uint8_t red, std::uint8_t green,
                                    std::uint8_t blue, std::uint8_t alpha) {
  with_window(*impl_, label, [=](ShellWindow& w) {
    // Number text independent of the locale GTK set.
    char opacity[32];
    const auto end = std::to_chars(opacity, opacity + sizeof opacity, alpha / 255.0).ptr;
    const std::string css = "window { background-color: rgba(" + std::to_string(red) + "," + std::to_string(green) +
                            "," + std::to_string(blue) + "," + std::string(opacity, end) + "); }";
    // One provider per window: adding a new one on every change would pile
    // them up on the window's style context for the window's lifetime.
    if (!w.background_css) {
      w.background_css = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(w.window), GTK_STYLE_PROVIDER(w.background_css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    if (gtk_css_provider_load_from_data(w.background_css, css.c_str(), -1, nullptr)) {
      w.background = GdkRGBA{red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0};
      webkit_web_view_set_background_color(w.view, &*w.background);
    }
  });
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
    // Clearing every kind of data can take seconds on a busy machine, and the
    // restart that follows would cut it short: wait long enough for it.
    clear_all_website_data(webkit_web_view_get_website_data_manager(w->view), website_data_clear_limit_ms,
                           std::move(done));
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
// Monitors the desktop defines without an output of their own (a wide screen
// split in two with xrandr --setmonitor): GDK leaves them out, but a game can
// sit on one, and the overlays must be able to follow it there.
void add_virtual_monitors(GdkDisplay* display, std::vector<Monitor>& list) {
  if (!GDK_IS_X11_DISPLAY(display)) return;
  Display* x = gdk_x11_display_get_xdisplay(display);
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(x, &event_base, &error_base)) return;
  gdk_x11_display_error_trap_push(display);
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(x, gdk_x11_get_default_root_xwindow(), True, &count);
  for (int i = 0; monitors && i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (m.noutput != 0 || m.width <= 0 || m.height <= 0) continue;
    char* name = XGetAtomName(x, m.name);
    list.push_back({name ? name : "", {m.x, m.y, static_cast<std::uint32_t>(m.width), static_cast<std::uint32_t>(m.height)},
                    1.0, false});
    if (name) XFree(name);
  }
  if (monitors) XRRFreeMonitors(monitors);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace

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
  add_virtual_monitors(display, list);
  return list;
}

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
