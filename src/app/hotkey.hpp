#pragma once
// The global hot key Ctrl+Shift+R, which switches the map's rotation from
// anywhere, the game included. It is a passive key grab on the root window,
// served by a thread of its own with its own X connection.

#include <functional>
#include <memory>
#include <stop_token>

#include "core/settings.hpp"
#include "shell/shell.hpp"

// Grabs Ctrl+Shift+R (also with Caps Lock or Num Lock on) on the root window
// of `display_name` (null: $DISPLAY) and calls `on_press` once per press,
// holding the keys down included, until `stop` is requested. Returns at
// once, silently, when the display cannot be opened or another client
// already holds the combination; X errors never end the process.
void run_rotation_hotkey(const char* display_name, const std::function<void()>& on_press,
                         std::stop_token stop = {});

// The hot-key thread's body for the program: each press flips the map
// preference `girar`, saves it and tells every page through the shell.
void map_rotation_hotkey_loop(shell::Shell& shell, std::shared_ptr<SettingsStore> settings);
