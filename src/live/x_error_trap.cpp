/*
 * Keeps, behind one lock, a registry of the heading threads' X connections. A process-wide
 * handler, installed once, marks an error on a registered connection as failed and passes any
 * other connection's error to the earlier handler. Register with trap_heading_x_errors, poll with
 * take_heading_x_error, and end with close_heading_display.
 */
#include "live/x_error_trap.hpp"

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace {

std::mutex error_lock;
std::set<Display*> own_displays;
std::set<Display*> failed_displays;
XErrorHandler previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard guard(error_lock);
    if (own_displays.contains(display)) {
      failed_displays.insert(display);
      return 0;
    }
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

}  // namespace

void trap_heading_x_errors(Display* display) {
  static std::once_flag installed;
  std::call_once(installed, [] { previous_handler = XSetErrorHandler(on_x_error); });
  std::lock_guard guard(error_lock);
  own_displays.insert(display);
}

bool take_heading_x_error(Display* display) {
  std::lock_guard guard(error_lock);
  return failed_displays.erase(display) > 0;
}

void close_heading_display(Display* display) {
  {
    std::lock_guard guard(error_lock);
    own_displays.erase(display);
    failed_displays.erase(display);
  }
  XCloseDisplay(display);
}
