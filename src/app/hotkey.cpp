#include "app/hotkey.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <array>

#include "app/map_prefs.hpp"
#include "platform/x11_connection.hpp"

namespace {

// The modifier bit Num Lock sets on this display (usually Mod2).
unsigned numlock_mask(Display* display) {
  const KeyCode numlock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned mask = 0;
  if (map && numlock != 0) {
    for (int mod = 0; mod < 8; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[mod * map->max_keypermod + k] == numlock) mask = 1u << mod;
      }
    }
  }
  if (map) XFreeModifiermap(map);
  return mask;
}

}  // namespace

void run_rotation_hotkey(const char* display_name, const std::function<void()>& on_press, std::stop_token stop) {
  Display* display = XOpenDisplay(display_name);
  if (!display) return;
  adopt_x_display(display);

  const Window root = DefaultRootWindow(display);
  const KeyCode key = XKeysymToKeycode(display, XK_r);
  if (key == 0) {  // no R on this keyboard; a grab of key 0 would take every key
    release_x_display(display);
    return;
  }
  const unsigned numlock = numlock_mask(display);
  const std::array<unsigned, 4> locks{0u, LockMask, numlock, LockMask | numlock};
  for (unsigned lock : locks) {
    XGrabKey(display, key, ControlMask | ShiftMask | lock, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  if (take_x_error(display)) {
    // Someone else holds the combination: the hot key stays absent this run.
    for (unsigned lock : locks) XUngrabKey(display, key, ControlMask | ShiftMask | lock, root);
    XSync(display, False);
    release_x_display(display);
    return;
  }
  // Holding the keys down repeats presses without releases in between, so a
  // press counts only after a release.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(display, True, &detectable);

  bool held = false;
  const int wait_ms = stop.stop_possible() ? 100 : -1;
  while (!stop.stop_requested()) {
    if (XPending(display) == 0) {
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      poll(&connection, 1, wait_ms);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress && event.xkey.keycode == key) {
      if (!held) on_press();
      held = true;
    } else if (event.type == KeyRelease && event.xkey.keycode == key) {
      held = false;
    }
  }
  release_x_display(display);
}

void map_rotation_hotkey_loop(shell::Shell& shell, std::shared_ptr<SettingsStore> settings) {
  run_rotation_hotkey(nullptr, [&] { toggle_map_rotation(*settings, shell); });
}
