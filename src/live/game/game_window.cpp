#include "live/game/game_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cerrno>

#include "platform/x11_connection.hpp"

namespace live {
namespace {

// A property read as 32-bit items (Xlib hands them out as longs).
std::vector<unsigned long> cardinals(Display* d, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(d, name, False);
  if (XGetWindowProperty(d, w, property, 0, 65536, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

std::vector<Window> top_level_windows(Display* d) {
  const Window root = DefaultRootWindow(d);
  std::vector<Window> out;
  for (const unsigned long w : cardinals(d, root, "_NET_CLIENT_LIST", XA_WINDOW)) out.push_back(w);
  if (!out.empty()) return out;
  Window root_back = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &root_back, &parent, &children, &count) && children) {
    out.assign(children, children + count);
  }
  if (children) XFree(children);
  return out;
}

std::optional<std::int64_t> own_pid(Display* d, Window w) {
  const auto pid = cardinals(d, w, "_NET_WM_PID", XA_CARDINAL);
  if (pid.empty()) return std::nullopt;
  return static_cast<std::int64_t>(pid.front() & 0xffffffffu);
}

WindowCandidate describe(Display* d, Window w) {
  WindowCandidate c;
  c.id = w;
  c.pid = own_pid(d, w);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(d, w, &attributes)) {
    c.viewable = attributes.map_state == IsViewable;
    c.width = attributes.width;
    c.height = attributes.height;
  }
  Window owner = None;
  c.owned = XGetTransientForHint(d, w, &owner) && owner != None;
  return c;
}

}  // namespace

std::optional<WindowId> pick_largest_window(std::span<const WindowCandidate> windows, std::int64_t pid) {
  std::optional<WindowId> best;
  std::int64_t best_area = 0;
  for (const auto& w : windows) {
    if (w.pid != pid || !w.viewable || w.owned) continue;
    const std::int64_t area = w.width * w.height;
    if (area > best_area) {
      best = w.id;
      best_area = area;
    }
  }
  return best;
}

std::optional<WindowId> find_game_window(std::int64_t pid) {
  Display* d = thread_display();
  if (!d) return std::nullopt;
  std::vector<WindowCandidate> candidates;
  for (const Window w : top_level_windows(d)) candidates.push_back(describe(d, w));
  XSync(d, False);
  take_x_error(d);  // windows that vanished meanwhile simply read as not viewable
  return pick_largest_window(candidates, pid);
}

namespace {

// The foreground and whether the desktop announces its changes: the window
// manager's _NET_ACTIVE_WINDOW is a root property, whose changes the server
// tells; X's own input focus (no window manager) is not.
std::pair<std::optional<WindowId>, bool> read_foreground(Display* d) {
  const auto active = cardinals(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (!active.empty()) {
    if (active.front() == None) return {std::nullopt, true};
    return {active.front(), true};
  }
  if (!cardinals(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()) return {std::nullopt, true};
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot) return {std::nullopt, false};
  return {focus, false};
}

// A connection of a thread's own that hears events, opened at the first ask
// (null when X cannot be reached) and closed with the thread.
struct WatchConnection {
  Display* display = nullptr;
  bool opened = false;
  // Opens it once, hearing `root_events` from the start, so no change can
  // fall between the selection and the first read.
  Display* open(long root_events) {
    if (!opened) {
      opened = true;
      display = XOpenDisplay(nullptr);
      if (display) {
        adopt_x_display(display);
        XSelectInput(display, DefaultRootWindow(display), root_events);
      }
    }
    return display;
  }
  // Takes every event that came in; true when one was of `type` (any, for 0).
  bool take_events(int type = 0) {
    bool seen = false;
    if (!display) return seen;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      seen = seen || type == 0 || event.type == type;
    }
    return seen;
  }
  ~WatchConnection() {
    if (display) release_x_display(display);
  }
};

// The foreground as last read, on a connection of the thread's own that
// hears every change of the root window's properties: several loops ask
// several times a second, and while nothing changed the answer costs no
// round trip. Any root property change reads it again (the focus moving, a
// window coming or going), and so does every ask while the changes are not
// announced.
struct ForegroundWatch {
  WatchConnection connection;
  bool known = false;
  std::optional<WindowId> value;
  std::uint64_t reads = 0;
};

thread_local ForegroundWatch foreground_watch;

}  // namespace

std::optional<WindowId> foreground_window() {
  ForegroundWatch& w = foreground_watch;
  Display* own = w.connection.open(PropertyChangeMask);
  Display* d = own ? own : thread_display();
  if (!d) return std::nullopt;
  const bool changed = w.connection.take_events(PropertyNotify) || !w.known || !own;
  if (!changed) return w.value;
  const auto [value, announced] = read_foreground(d);
  ++w.reads;
  w.value = value;
  w.known = announced;
  return value;
}

std::uint64_t foreground_reads() { return foreground_watch.reads; }

std::optional<std::int64_t> window_pid(WindowId window) {
  Display* d = thread_display();
  if (!d || window == 0) return std::nullopt;
  Window w = window;
  // The focus may sit on a child of the application's window.
  for (int depth = 0; depth < 16 && w != None; ++depth) {
    if (const auto pid = own_pid(d, w)) return pid;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root) break;
    w = parent;
  }
  take_x_error(d);
  return std::nullopt;
}

std::optional<ScreenRect> client_rect_on_screen(WindowId window) {
  Display* d = thread_display();
  if (!d || window == 0) return std::nullopt;
  // Two requests that wait for their replies, so any error of theirs has
  // come in by then: asked several times a second by several loops, each
  // round trip more (attributes, a sync) would cost a wake-up.
  Window root = None, child = None;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  const bool ok = XGetGeometry(d, window, &root, &x, &y, &width, &height, &border, &depth) &&
                  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  if (take_x_error(d) || !ok) return std::nullopt;
  return ScreenRect{x, y, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

namespace {

std::pair<bool, bool> read_visibility(Display* d, Window window) {
  XWindowAttributes attributes{};
  const bool ok = XGetWindowAttributes(d, window, &attributes);
  const Atom wm_state = XInternAtom(d, "WM_STATE", False);
  const auto state = cardinals(d, window, "WM_STATE", wm_state);
  bool minimised = !state.empty() && state.front() == IconicState;
  const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
  for (const unsigned long atom : cardinals(d, window, "_NET_WM_STATE", XA_ATOM)) {
    if (atom == hidden) minimised = true;
  }
  // Every request above waited for its reply, so any error has come in
  // (the selection of the window's events too): a sync would only cost
  // another round trip.
  if (take_x_error(d) || !ok) return {false, false};
  // A minimised window is unmapped by X window managers, but it still counts
  // as shown-and-minimised, as the desktop's taskbar presents it.
  const bool visible = attributes.map_state == IsViewable || minimised;
  return {visible, minimised};
}

// A window's visibility as last read, on a connection of the thread's own
// that hears the window's own changes (mapped, unmapped, gone, its state
// properties) and every top-level window's (a window manager's frame hides
// its client without touching it): asked four times a second, mostly of a
// window that stays as it is, the answer costs no round trip until one of
// them changed.
struct VisibilityWatch {
  WatchConnection connection;
  WindowId window = 0;
  bool known = false;
  std::pair<bool, bool> value{false, false};
  std::uint64_t reads = 0;
};

thread_local VisibilityWatch visibility_watch;

}  // namespace

std::pair<bool, bool> hwnd_visibility(WindowId window) {
  if (window == 0) return {false, false};
  VisibilityWatch& w = visibility_watch;
  Display* own = w.connection.open(SubstructureNotifyMask);
  Display* d = own ? own : thread_display();
  if (!d) return {false, false};
  // Selected before the read, so no change can fall between.
  if (own && w.window != window) XSelectInput(own, window, StructureNotifyMask | PropertyChangeMask);
  const bool changed = w.connection.take_events() || !w.known || !own || w.window != window;
  if (!changed) return w.value;
  w.value = read_visibility(d, window);
  w.window = window;
  w.known = own != nullptr;
  ++w.reads;
  return w.value;
}

std::uint64_t visibility_reads() { return visibility_watch.reads; }

void wait_visibility_change(WindowId window, std::chrono::milliseconds most) {
  VisibilityWatch& w = visibility_watch;
  Display* own = w.connection.display;
  if (!own || !w.known || w.window != window || XPending(own) > 0) return;
  pollfd connection{ConnectionNumber(own), POLLIN, 0};
  while (::poll(&connection, 1, static_cast<int>(most.count())) < 0 && errno == EINTR) {
  }
}

}  // namespace live

namespace live {

bool activate_window(WindowId window) {
  Display* d = thread_display();
  if (!d || window == 0) return false;
  XWindowAttributes attributes;
  const bool exists = XGetWindowAttributes(d, window, &attributes) != 0;
  XSync(d, False);
  if (take_x_error(d) || !exists) return false;
  // Source 2: a pager-like request, which window managers honour without
  // their focus-stealing rules.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(d);
  return true;
}

}  // namespace live
