#pragma once
// The start check of a new version before it replaces the installation: the
// unpacked program is run once with `--verificar-inicio`, goes through the
// early start-up every start takes (process start, dynamic libraries, the
// first steps of main) and exits 0 where the start-up proper would begin,
// touching nothing. A version that cannot get that far (a missing library,
// a crash, a hang) never replaces a working one.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

inline constexpr std::string_view start_check_argument = "--verificar-inicio";
inline constexpr std::chrono::milliseconds start_check_bound{15000};

// Whether this start is a start check (an argument equal to the switch).
bool asks_start_check(std::span<const std::string> args);

// Runs the program with the switch, in a session of its own with its output
// on /dev/null, up to `bound`; it and what it started are ended when it
// overruns or when `cut_short` says this program is ending. An error text
// unless it exited 0.
std::expected<void, std::string> run_start_check(const fs::path& program, std::chrono::milliseconds bound,
                                                  const std::function<bool()>& cut_short = {});
