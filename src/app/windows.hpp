#pragma once
// The main window `main` and the gate window `abertura`: showing them, the
// address of every page window, and the main window's event handling, which
// keeps MAIN_VISIBLE and MAIN_COVERED current and turns its close button into
// hiding (or minimising, on a desktop without a tray).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

// What these operations need from live game reading. Set once before the
// loop runs; every member may be left empty.
struct WindowServices {
  // Recomputes whether the main page draws live data (from MAIN_VISIBLE and
  // MAIN_COVERED).
  std::function<void()> update_main_sending;
  // Whether the game's process runs.
  std::function<bool()> game_running;
  // (visible, minimised) of a native window; nothing when it cannot be read.
  // Empty: the shell's own view of window `main`.
  std::function<std::optional<std::pair<bool, bool>>(std::uint64_t handle)> hwnd_visibility;
  // Whether the desktop shows tray icons (a tray host is registered). Without
  // one a hidden window could not be reached again, so closing minimises it.
  // Empty: a tray is taken to be there.
  std::function<bool()> tray_host_present;
};
void set_window_services(WindowServices services);

// "zorb://localhost/" + page when the pages are installed, else the built-in
// front end's address for the same page. Never fails; nothing is cached.
std::string page_url(std::string_view page);

// Before the gate's first pass: the gate window. After it: window `main`,
// unminimised, shown and focused.
void show_main_window(shell::Shell& shell);

// Opens the gate window, taking the focus only when that cannot take it from
// the game.
void show_abertura(shell::Shell& shell);

// Shows the gate window, building it when missing; false only when building
// failed (logged under "portao").
bool open_abertura_window(shell::Shell& shell, bool focus);

// The window-event handler; events of windows other than `main` are ignored.
void on_main_window_event(shell::Shell& shell, std::string_view label, shell::WindowEvent event);

// The desktop's tray went away (its panel ended or crashed). A main window
// its close hid to the tray would be out of the player's reach: it comes
// back minimised, as a close without a tray leaves it.
void on_tray_gone(shell::Shell& shell);
