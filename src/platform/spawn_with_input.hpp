#pragma once
// Starting a program that receives a short text on its standard input, for
// what must not appear on a command line (any local user can read those).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

// Starts the program at path `argv[0]` with `argv`, in a session of its own,
// with every signal disposition at its default and its output on /dev/null;
// `input` is written to its standard input, which is then closed. It is not
// waited for; it is reaped in the background. Returns its id, or the errno of
// the failure. `input` must fit a pipe's atomic write (4096 bytes).
std::expected<std::int32_t, int> spawn_with_input(const std::vector<std::string>& argv, std::string_view input);

// The same, but standard input stays open after `input` until this process
// image ends: its writing end is held close-on-exec for the rest of the
// image's life, so the program reads end of file when this process exits or
// replaces its image (a restart keeps the process id, which a watch by id
// cannot see).
std::expected<std::int32_t, int> spawn_with_held_input(const std::vector<std::string>& argv,
                                                       std::string_view input);
