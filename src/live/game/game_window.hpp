#pragma once
// The game's windows on the X display, read through the window manager's
// EWMH properties on this thread's own connection (platform/x11_connection).
// A window that vanishes between two requests only makes the answer absent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace live {

// An X window id; 0 is never a window.
using WindowId = std::uint64_t;

// A rectangle on the screen, physical pixels.
struct ScreenRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// What the largest-window pick needs to know of one top-level window.
struct WindowCandidate {
  WindowId id = 0;
  std::optional<std::int64_t> pid;  // _NET_WM_PID
  bool viewable = false;            // mapped, and its parents too
  bool owned = false;               // WM_TRANSIENT_FOR names another window
  std::int64_t width = 0, height = 0;
};

// The viewable, unowned window of process `pid` with the largest area; only
// a strictly larger one replaces the kept one, so the first of equal windows
// wins and a window of area 0 is never kept.
std::optional<WindowId> pick_largest_window(std::span<const WindowCandidate> windows, std::int64_t pid);

// The game's main window: pick_largest_window over the managed top-level
// windows (_NET_CLIENT_LIST; the root's children without a window manager).
std::optional<WindowId> find_game_window(std::int64_t pid);

// The window with the input focus as the desktop sees it: _NET_ACTIVE_WINDOW,
// or X's input focus when no window manager keeps it. Read again only when
// the root window's properties changed since the calling thread's last ask.
std::optional<WindowId> foreground_window();

// How many times the calling thread's foreground_window() read the
// foreground anew: unchanged, neither the focus nor any top-level window
// came or went in between.
std::uint64_t foreground_reads();

// The process owning a window (_NET_WM_PID of it or of its nearest parent
// that has one).
std::optional<std::int64_t> window_pid(WindowId window);

// The window's inside on the screen: its origin translated to root
// coordinates and its size.
std::optional<ScreenRect> client_rect_on_screen(WindowId window);

// Asks the window manager to give `window` the focus (_NET_ACTIVE_WINDOW);
// false when the window no longer exists.
bool activate_window(WindowId window);

// (visible, minimised): viewable and not iconic; iconic (WM_STATE) or
// _NET_WM_STATE_HIDDEN. (false, false) for 0 or a window that is gone.
// Read again only when the window or a top-level window changed since the
// calling thread's last ask about it.
std::pair<bool, bool> hwnd_visibility(WindowId window);

// How many times the calling thread's hwnd_visibility() read it anew.
std::uint64_t visibility_reads();

// Waits until the calling thread's hwnd_visibility(window) has a change to
// hear, or `most` passed; returns at once when it cannot hear changes (its
// last ask was of another window, or without a connection of its own).
void wait_visibility_change(WindowId window, std::chrono::milliseconds most);

}  // namespace live
