#pragma once
// The hand-over of a second start when no session bus can carry it: a Unix
// socket beside the instance lock, served by the instance that holds the
// lock. A second start connects and asks it to show its window, then ends.

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/environment.hpp"

namespace fs = std::filesystem;

// `Kestrom-instancia.sock` in the lock folder; nothing without that folder.
std::optional<fs::path> instance_socket_path(const EnvLookup& env = process_env);

// Serves the socket on a thread of its own for the life of the process:
// every connection of a process of this user calls `on_show` on that thread.
// Only the holder of the instance lock may call it (a leftover socket file
// is replaced). False when the socket cannot be set up.
bool serve_instance_channel(const fs::path& socket, std::function<void()> on_show);

// Asks the instance serving `socket` to show its window; true when it took
// the request.
bool ask_instance_to_show(const fs::path& socket);
