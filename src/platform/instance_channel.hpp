#pragma once
// The hand-over of a second start, whatever session bus it reached: a Unix
// socket beside the instance lock, served by the instance that holds the
// lock. A second start connects and asks it to show its window, then ends.

#include <chrono>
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

// Serves the socket again, as the last serve_instance_channel did, for a
// process that holds the instance anew after another took it meanwhile and
// replaced the socket file with its own. False when it never served or the
// socket cannot be set up.
bool serve_instance_channel_again();

// Asks the instance serving `socket` to show its window; true when it took
// the request.
bool ask_instance_to_show(const fs::path& socket);

// As ask_instance_to_show, asking again every `step` for up to `bound` while
// another process holds the instance lock: an instance that has only just
// taken it serves its socket a moment later.
bool ask_instance_to_show_when_ready(const fs::path& socket,
                                     std::chrono::milliseconds bound = std::chrono::seconds(3),
                                     std::chrono::milliseconds step = std::chrono::milliseconds(100));
