#pragma once
// The application log: app.log in the identifier folder's `logs`, one line
// per call, moved to app.1.log once it passes 1 MiB. Every failure is silent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

// The log folder, or nothing when the local data folder cannot be had.
// Looks at nothing on disk.
std::optional<fs::path> log_dir();

// Appends "d<days> HH:MM:SSZ [tag] message\n" to app.log. Messages are
// written as given; pass outside text through log_safe() first.
void app_log(std::string_view tag, std::string_view message);

// Deletes the log files that older builds left in the local data folder.
void remove_legacy_logs();

// One log line for a wall-clock time in milliseconds since 1970; a time
// before 1970 counts as second 0.
std::string format_log_line(std::int64_t unix_ms, std::string_view tag, std::string_view message);

// The writing step of app_log with the folder and clock given: make the
// folder, rotate at more than 1 MiB, append the line.
void append_log_line(const fs::path& dir, std::int64_t (*clock)(), std::string_view tag,
                     std::string_view message);

inline constexpr std::uintmax_t log_rotate_above = 1024 * 1024;
