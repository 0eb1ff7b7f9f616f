/*
 * Keeps Display pointers in sets under one mutex, which process-wide Xlib handlers consult. A
 * protocol error on one of these connections is recorded in failed_displays until take_x_error
 * reads it. An I/O error on a thread's connection is recorded in lost_displays. thread_display
 * keeps one connection per thread, closes it once it is lost, and opens a new one on a later call.
 */
#include "platform/x11_connection.hpp"

#include <chrono>
#include <mutex>
#include <set>

namespace {

std::mutex registry_lock;
// The connections whose errors these handlers absorb; others go to the handlers saved below.
std::set<Display*> own_displays;
std::set<Display*> failed_displays;
std::set<Display*> lost_displays;
XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_handler = nullptr;

std::set<Display*> thread_displays;  // opened by thread_display(), which reopens lost ones

bool is_own(Display* display) {
  std::lock_guard guard(registry_lock);
  return own_displays.contains(display);
}

bool is_thread_connection(Display* display) {
  std::lock_guard guard(registry_lock);
  return thread_displays.contains(display);
}

int on_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard guard(registry_lock);
    if (own_displays.contains(display)) {
      failed_displays.insert(display);
      // Returning 0 here swallows the error; only its arrival is recorded.
      return 0;
    }
  }
  return previous_error_handler ? previous_error_handler(display, event) : 0;
}

int on_io_error(Display* display) {
  // An adopted connection is not a thread connection, so its I/O error goes on to the previous
  // handler.
  if (is_own(display) && is_thread_connection(display)) {
    std::lock_guard guard(registry_lock);
    lost_displays.insert(display);
    return 0;
  }
  return previous_io_handler ? previous_io_handler(display) : 0;
}

// Called after the I/O error handler; returning keeps the process alive and
// leaves the connection in Xlib's "lost" state, where requests do nothing.
void on_io_exit(Display*, void*) {}

void install_handlers() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    // Saved once per process, so errors of every other connection still reach the earlier
    // handlers.
    previous_error_handler = XSetErrorHandler(on_error);
    previous_io_handler = XSetIOErrorHandler(on_io_error);
  });
}

struct ThreadConnection {
  Display* display = nullptr;
  std::chrono::steady_clock::time_point next_try{};

  ~ThreadConnection() { drop(); }

  void drop() {
    if (!display) return;
    {
      std::lock_guard guard(registry_lock);
      own_displays.erase(display);
      thread_displays.erase(display);
      failed_displays.erase(display);
      lost_displays.erase(display);
    }
    XCloseDisplay(display);
    display = nullptr;
  }

  bool lost() {
    std::lock_guard guard(registry_lock);
    return lost_displays.contains(display);
  }

  Display* get() {
    // A lost connection is closed and forgotten first, so the open below can replace it.
    if (display && lost()) drop();
    if (display) return display;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_try) return nullptr;
    // Set before the open, so a failed open is not retried within the second: a failure at t=0
    // returns null until t=1s.
    next_try = now + std::chrono::seconds(1);
    install_handlers();
    display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    XSetIOErrorExitHandler(display, on_io_exit, nullptr);
    std::lock_guard guard(registry_lock);
    own_displays.insert(display);
    thread_displays.insert(display);
    return display;
  }
};

}  // namespace

Display* thread_display() {
  // Each thread has its own; its destructor closes the connection when the thread ends.
  thread_local ThreadConnection connection;
  return connection.get();
}

bool take_x_error(Display* display) {
  std::lock_guard guard(registry_lock);
  // Erasing reads and clears the flag in one step.
  return failed_displays.erase(display) > 0;
}

void adopt_x_display(Display* display) {
  install_handlers();
  std::lock_guard guard(registry_lock);
  own_displays.insert(display);
}

void release_x_display(Display* display) {
  {
    std::lock_guard guard(registry_lock);
    own_displays.erase(display);
    failed_displays.erase(display);
  }
  XCloseDisplay(display);
}
