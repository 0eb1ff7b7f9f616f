// Windows: building them and keeping their state current.

#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

#include "shell/gtk_fitted_bin.hpp"
#include "shell/gtk_shell_impl.hpp"
#include "shell/stacking_rules.hpp"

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

bool kept_on_top(const ShellWindow& w) {
  return (w.options.click_through || w.options.popup) && w.options.always_on_top;
}

bool covers_overlays(const ShellWindow& w) {
  return w.options.above_overlays && !w.options.click_through && !w.options.popup;
}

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
  b->impl->builtins.page_gone(b->label);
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
  // The window manager restacks when the active window changes: the cover
  // may rise away from the overlays under it, or a window come between.
  if (covers_overlays(*w)) b->impl->keep_popups_on_top();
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
  // A cover is stacked by the window manager once it maps it; a window kept
  // on top may have been shown without the shell (a page's own call).
  if (covers_overlays(*w) || kept_on_top(*w)) b->impl->keep_popups_on_top();
  return FALSE;
}

gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer data) {
  auto* b = static_cast<Bound*>(data);
  ShellWindow* w = window_of(data);
  if (!w) return FALSE;
  b->impl->update_snapshot(*w);
  if (covers_overlays(*w)) b->impl->keep_popups_on_top();  // the overlays go back on top at once
  return FALSE;
}

// The shell's own drag of a popup: every motion moves the window by the
// pointer's travel since the press; the release (or a motion without the
// button) ends it.
void end_popup_drag(ShellWindow& w) {
  if (!w.dragging) return;
  w.dragging = false;
  gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(w.window)));
}

gboolean on_drag_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  ShellWindow* w = window_of(data);
  if (!w || !w->dragging) return FALSE;
  if (!(event->state & GDK_BUTTON1_MASK)) {
    end_popup_drag(*w);
    return TRUE;
  }
  const int x = w->drag_window_x + static_cast<int>(std::lround(event->x_root)) - w->drag_pointer_x;
  const int y = w->drag_window_y + static_cast<int>(std::lround(event->y_root)) - w->drag_pointer_y;
  gtk_window_move(GTK_WINDOW(w->window), x, y);
  return TRUE;
}

gboolean on_drag_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  ShellWindow* w = window_of(data);
  if (!w || !w->dragging) return FALSE;
  if (event->button == 1) {
    const int x = w->drag_window_x + static_cast<int>(std::lround(event->x_root)) - w->drag_pointer_x;
    const int y = w->drag_window_y + static_cast<int>(std::lround(event->y_root)) - w->drag_pointer_y;
    gtk_window_move(GTK_WINDOW(w->window), x, y);
    end_popup_drag(*w);
  }
  return TRUE;
}

// Runs before the view takes the press. The page asks for the drag only
// after its own press handler ran, and on a busy machine the pointer may
// have travelled by then: the drag is anchored where the press was.
gboolean on_view_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  ShellWindow* w = window_of(data);
  if (w && event->type == GDK_BUTTON_PRESS && event->button == 1) {
    w->press_root_x = static_cast<int>(std::lround(event->x_root));
    w->press_root_y = static_cast<int>(std::lround(event->y_root));
    w->has_press = true;
  }
  return FALSE;
}

gboolean on_view_key(GtkWidget*, GdkEventKey* key, gpointer data) {
  if (ShellWindow* w = window_of(data)) w->keys_at_page.passing({key->time, key->hardware_keycode});
  return FALSE;
}

// GTK drops a key event for a window that is no longer viewable before any
// handler runs; only a key snooper still sees it.
gint return_dropped_key(GtkWidget* grab_widget, GdkEventKey* key, gpointer data) {
  if (key->type != GDK_KEY_PRESS || !key->window || gdk_window_is_viewable(key->window)) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(grab_widget);
  for (auto& [label, w] : static_cast<Impl*>(data)->windows) {
    if (w->window != top || !w->view) continue;
    if (!w->keys_at_page.take_returning({key->time, key->hardware_keycode})) return FALSE;
    GtkWidget* view = GTK_WIDGET(w->view);
    GTK_WIDGET_GET_CLASS(view)->key_press_event(view, key);
    return TRUE;
  }
  return FALSE;
}

gboolean raise_popups(gpointer data) {
  static_cast<Impl*>(data)->keep_popups_on_top();
  return G_SOURCE_CONTINUE;
}

// No developer tools, context menu, zoom or navigation gestures.
void lock_down_view(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_web_view_set_zoom_level(view, 1.0);
  g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) -> gboolean {
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(view, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     if (webkit_web_view_get_zoom_level(v) != 1.0) webkit_web_view_set_zoom_level(v, 1.0);
                   }),
                   nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* key, gpointer) -> gboolean {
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
  g_signal_connect(view, "scroll-event", G_CALLBACK(+[](GtkWidget*, GdkEventScroll* scroll, gpointer) -> gboolean {
                     return (scroll->state & GDK_CONTROL_MASK) ? TRUE : FALSE;
                   }),
                   nullptr);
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

void GtkShell::Impl::begin_popup_drag(ShellWindow& w) {
  GdkWindow* gw = gtk_widget_get_window(w.window);
  if (!gw || w.dragging || !gtk_widget_get_visible(w.window)) return;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.window));
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  GdkModifierType buttons{};
  gdk_device_get_state(pointer, gw, nullptr, &buttons);
  // The page asks after its press; when the button is already up there is
  // nothing to drag.
  if (!(buttons & GDK_BUTTON1_MASK)) return;
  if (w.has_press) {
    w.drag_pointer_x = w.press_root_x;
    w.drag_pointer_y = w.press_root_y;
  } else {
    gdk_device_get_position(pointer, nullptr, &w.drag_pointer_x, &w.drag_pointer_y);
  }
  gtk_window_get_position(GTK_WINDOW(w.window), &w.drag_window_x, &w.drag_window_y);
  const auto grabbed = gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                                     nullptr);
  w.dragging = grabbed == GDK_GRAB_SUCCESS;
  if (!w.dragging || !w.has_press) return;
  // A late request finds the pointer already moved, perhaps for good: the
  // window catches up now rather than at the next motion.
  int pointer_x = 0;
  int pointer_y = 0;
  gdk_device_get_position(pointer, nullptr, &pointer_x, &pointer_y);
  gtk_window_move(GTK_WINDOW(w.window), w.drag_window_x + pointer_x - w.drag_pointer_x,
                  w.drag_window_y + pointer_y - w.drag_pointer_y);
}

void GtkShell::Impl::return_dropped_keys() {
  // Deprecated in favour of handlers on widgets, which the dropped events
  // never reach.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  gtk_key_snooper_install(return_dropped_key, this);
#pragma GCC diagnostic pop
}

void GtkShell::Impl::start_raising_popups() {
  if (raise_timer == 0) raise_timer = g_timeout_add(1000, raise_popups, this);
}

namespace {

// The screen's top-level windows, bottom to top; empty when X cannot say.
std::vector<std::uint64_t> x11_stacking_order(GdkWindow* any) {
  std::vector<std::uint64_t> out;
  GdkDisplay* display = gdk_window_get_display(any);
  if (!GDK_IS_X11_DISPLAY(display)) return out;
  Display* x = gdk_x11_display_get_xdisplay(display);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  gdk_x11_display_error_trap_push(display);
  if (XQueryTree(x, gdk_x11_window_get_xid(gdk_screen_get_root_window(gdk_window_get_screen(any))), &root, &parent,
                 &children, &count) &&
      children) {
    out.assign(children, children + count);
  }
  if (children) XFree(children);
  gdk_x11_display_error_trap_pop_ignored(display);
  return out;
}

// The screen's top-level window that holds `gw`: a managed window's frame
// from its window manager, else the window itself; 0 when X cannot say.
std::uint64_t top_level_of(GdkWindow* gw) {
  GdkDisplay* display = gdk_window_get_display(gw);
  if (!GDK_IS_X11_DISPLAY(display) || !GDK_IS_X11_WINDOW(gw)) return 0;
  Display* x = gdk_x11_display_get_xdisplay(display);
  Window w = gdk_x11_window_get_xid(gw);
  gdk_x11_display_error_trap_push(display);
  // Frames nest a few levels deep at most; the bound only guards the loop.
  for (int depth = 0; depth < 16; ++depth) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, w, &root, &parent, &children, &count)) {
      w = 0;
      break;
    }
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    w = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return w;
}

// Puts the popup `gw` right under the top-level window `sibling`.
void restack_under(GdkWindow* gw, std::uint64_t sibling) {
  GdkDisplay* display = gdk_window_get_display(gw);
  if (!GDK_IS_X11_DISPLAY(display) || !GDK_IS_X11_WINDOW(gw)) return;
  XWindowChanges changes{};
  changes.sibling = sibling;
  changes.stack_mode = Below;
  gdk_x11_display_error_trap_push(display);
  XConfigureWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_window_get_xid(gw), CWSibling | CWStackMode,
                   &changes);
  gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace

void GtkShell::Impl::keep_popups_on_top() {
  std::vector<std::pair<std::uint64_t, GdkWindow*>> kept;
  std::vector<std::uint64_t> popups, overlays;
  GdkWindow* cover = nullptr;
  for (auto& [label, w] : windows) {
    GdkWindow* gw = gtk_widget_get_window(w->window);
    if (!gw) continue;
    if (kept_on_top(*w) && gtk_widget_get_visible(w->window)) {
      const std::uint64_t id = GDK_IS_X11_WINDOW(gw) ? gdk_x11_window_get_xid(gw) : 0;
      kept.emplace_back(id, gw);
      (w->options.click_through ? overlays : popups).push_back(id);
    } else if (covers_overlays(*w) && !cover && gdk_window_is_viewable(gw)) {
      // Only once the window manager has mapped it, in its frame.
      cover = gw;
    }
  }
  if (kept.empty()) return;
  // One look at the stack instead of a restack of every popup each second.
  const auto stack = x11_stacking_order(kept.front().second);
  const auto restacks = restacks_needed(stack, {popups, overlays, cover ? top_level_of(cover) : 0});
  for (const Restack& r : restacks) {
    for (const auto& [id, gw] : kept) {
      if (id != r.window) continue;
      if (r.below == 0) {
        gdk_window_raise(gw);
      } else {
        restack_under(gw, r.below);
      }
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
    gtk_window_set_default_size(win, logical_px(o.width), logical_px(o.height));
  }
  if (min_w > 0 || min_h > 0) {
    GdkGeometry hints{};
    hints.min_width = logical_px(min_w);
    hints.min_height = logical_px(min_h);
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (o.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window))) {
      gtk_widget_set_visual(w->window, rgba);
    }
    gtk_widget_set_app_paintable(w->window, TRUE);
  }
  if (o.x && o.y) {
    gtk_window_move(win, logical_px(*o.x), logical_px(*o.y));
  } else if (o.center) {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  }

  w->holder = fitted_bin_new();
  gtk_container_add(GTK_CONTAINER(w->window), w->holder);
  gtk_widget_show(w->holder);
  w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(w->holder), w->box);
  gtk_widget_show(w->box);
  attach_view(*w);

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
  if (popup) {
    gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_RELEASE_MASK);
    connect(widget, "motion-notify-event", on_drag_motion, this, label);
    connect(widget, "button-release-event", on_drag_release, this, label);
  }

  // Realised at once so the native handle exists while the window is hidden.
  gtk_widget_realize(widget);
  webkit_web_view_load_uri(raw->view, o.url.c_str());
  if (o.visible) {
    gtk_widget_show(widget);
    if (popup && o.always_on_top) start_raising_popups();
  }
  update_snapshot(*raw);
  return true;
}

void GtkShell::Impl::attach_view(ShellWindow& w) {
  w.view = new_view(w);
  w.page_gone = false;
  w.keys_at_page.clear();
  connect(GTK_WIDGET(w.view), "key-press-event", on_view_key, this, w.label);
  page_listens_anew(w);
  if (!w.options.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(w.view), logical_px(w.options.width), logical_px(w.options.height));
  }
  if (w.background) {
    webkit_web_view_set_background_color(w.view, &*w.background);
  } else if (w.options.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
  }
  if (w.locked_down) lock_down_view(w.view);
  if (w.options.click_through || w.options.popup) {
    connect(GTK_WIDGET(w.view), "button-press-event", on_view_press, this, w.label);
  }
  gtk_box_pack_end(GTK_BOX(w.box), GTK_WIDGET(w.view), TRUE, TRUE, 0);
  gtk_widget_set_visible(GTK_WIDGET(w.view), !w.view_hidden);
}

void GtkShell::Impl::lock_down(ShellWindow& w) {
  if (w.locked_down) return;
  w.locked_down = true;
  lock_down_view(w.view);
}

}  // namespace shell
