// The shell's built-in page commands: events, the application's identity,
// the window module's queries and its title-bar operations. Access was
// checked before any of these run.

#include <gdk/gdkx.h>

#include "shell/gtk_shell_impl.hpp"
#include "shell/page_rules.hpp"

namespace shell {

namespace {

using Impl = GtkShell::Impl;

std::optional<std::string> text_arg(const Json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json position_json(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json size_json(int width, int height) { return Json{{"width", width}, {"height", height}}; }

Json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle g{};
  gdk_monitor_get_geometry(m, &g);
  const int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return Json{{"name", model ? model : ""},
              {"position", position_json(g.x * scale, g.y * scale)},
              {"size", size_json(g.width * scale, g.height * scale)},
              {"scaleFactor", static_cast<double>(scale)}};
}

CommandResult event_builtin(Impl& impl, ShellWindow& w, std::string_view name, const Json& args) {
  const auto event = text_arg(args, "event");
  if (!event || !valid_event_name(*event)) return CommandResult::reject("invalid event name");
  if (name == "listen") {
    w.listened.insert(*event);
    Impl::page_listens_anew(w, *event);
    return CommandResult::reply(nullptr);
  }
  if (name == "unlisten") {
    w.listened.erase(*event);
    Impl::page_listens_anew(w, *event);
    return CommandResult::reply(nullptr);
  }
  const Json payload = args.is_object() && args.contains("payload") ? args["payload"] : Json();
  if (name == "emit") {
    impl.owner.emit(*event, payload);
    return CommandResult::reply(nullptr);
  }
  if (name == "emit_to") {
    const auto target = text_arg(args, "target");
    if (!target) return CommandResult::reject("missing target");
    impl.owner.emit_to(*target, *event, payload);
    return CommandResult::reply(nullptr);
  }
  return CommandResult::reject(no_such_command(std::string("event:").append(name)));
}

CommandResult window_builtin(Impl& impl, ShellWindow& w, std::string_view name) {
  GtkWindow* win = GTK_WINDOW(w.window);
  GdkWindow* gw = gtk_widget_get_window(w.window);
  const int scale = gtk_widget_get_scale_factor(w.window);
  const auto state = gw ? gdk_window_get_state(gw) : GdkWindowState{};

  // Title-bar operations.
  if (name == "close") {
    gtk_window_close(win);
  } else if (name == "hide") {
    gtk_widget_hide(w.window);
  } else if (name == "show") {
    gtk_widget_show(w.window);
  } else if (name == "minimize") {
    gtk_window_iconify(win);
  } else if (name == "set_focus") {
    gtk_window_present_with_time(win, gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME);
  } else if (name == "toggle_maximize") {
    if (gtk_window_is_maximized(win)) {
      gtk_window_unmaximize(win);
    } else {
      gtk_window_maximize(win);
    }
  } else if (name == "start_dragging" && (w.options.click_through || w.options.popup)) {
    impl.begin_popup_drag(w);
  } else if (name == "start_dragging") {
    // Called while the page's mouse button is still down: the window manager
    // takes the pointer from here.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.window));
    gint x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
  }
  if (name == "close" || name == "hide" || name == "show" || name == "minimize" || name == "set_focus" ||
      name == "toggle_maximize" || name == "start_dragging") {
    return CommandResult::reply(nullptr);
  }

  // Queries, in physical pixels as the program's own coordinates are.
  if (name == "scale_factor") return CommandResult::reply(static_cast<double>(scale));
  if (name == "is_minimized") return CommandResult::reply((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (name == "is_maximized") return CommandResult::reply((state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
  if (name == "is_focused") return CommandResult::reply(gtk_window_is_active(win) != 0);
  if (name == "is_visible") return CommandResult::reply(gtk_widget_get_visible(w.window) != 0);
  if (name == "is_decorated") return CommandResult::reply(gtk_window_get_decorated(win) != 0);
  if (name == "is_resizable") return CommandResult::reply(gtk_window_get_resizable(win) != 0);
  if (name == "title") {
    const char* title = gtk_window_get_title(win);
    return CommandResult::reply(title ? title : "");
  }
  if (name == "inner_position" || name == "outer_position") {
    int x = 0, y = 0;
    if (gw && name == "inner_position") {
      gdk_window_get_origin(gw, &x, &y);
    } else if (gw) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gw, &frame);
      x = frame.x;
      y = frame.y;
    }
    return CommandResult::reply(position_json(x * scale, y * scale));
  }
  if (name == "inner_size" || name == "outer_size") {
    int width = gw ? gdk_window_get_width(gw) : 0, height = gw ? gdk_window_get_height(gw) : 0;
    if (gw && name == "outer_size") {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gw, &frame);
      width = frame.width;
      height = frame.height;
    }
    return CommandResult::reply(size_json(width * scale, height * scale));
  }
  GdkDisplay* display = gtk_widget_get_display(w.window);
  if (name == "current_monitor") {
    return CommandResult::reply(gw ? monitor_json(gdk_display_get_monitor_at_window(display, gw)) : Json());
  }
  if (name == "primary_monitor") {
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (!primary && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    return CommandResult::reply(monitor_json(primary));
  }
  if (name == "available_monitors") {
    Json list = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return CommandResult::reply(std::move(list));
  }
  if (name == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    gint x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    return CommandResult::reply(position_json(x * scale, y * scale));
  }
  return CommandResult::reject(no_such_command(std::string("window:").append(name)));
}

}  // namespace

CommandResult GtkShell::Impl::run_builtin(ShellWindow& w, std::string_view command, const Json& args) {
  const auto colon = command.find(':');
  const std::string_view module = command.substr(0, colon);
  const std::string_view name = command.substr(colon + 1);
  if (module == "event") return event_builtin(*this, w, name, args);
  if (module == "window") return window_builtin(*this, w, name);
  if (module == "app") {
    if (name == "name") return CommandResult::reply(config.product_name);
    if (name == "version") return CommandResult::reply(config.version);
    if (name == "identifier") return CommandResult::reply(config.identifier);
  }
  return CommandResult::reject(no_such_command(command));
}

}  // namespace shell
