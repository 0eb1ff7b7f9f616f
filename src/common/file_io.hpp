#pragma once
// Whole-file reads and crash-safe rewrites.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

// Writes every byte, retrying short writes and interruptions.
bool write_all(int fd, std::string_view data);

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file(const fs::path& path);

// Creates or truncates `path` and writes `data` to it directly.
bool write_file(const fs::path& path, std::string_view data);

enum class ReplaceResult {
  replaced,          // the target now holds the data
  temp_not_created,  // the temporary file could not be opened at all
  temp_not_written,  // writing or flushing it failed; the target is untouched
  not_moved,         // the complete temporary file could not be moved over the target
};

// Writes `data` to `temp`, flushes it to disk, then renames it over
// `target`, so a crash or a full disk never leaves a half-written target.
ReplaceResult replace_file(const fs::path& target, const fs::path& temp, std::string_view data);
