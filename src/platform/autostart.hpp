#pragma once
// The desktop's autostart entries ($XDG_CONFIG_HOME/autostart/<name>.desktop):
// what a log-on starts for this user.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.hpp"

namespace fs = std::filesystem;

// The autostart folder, or nothing when the configuration folder cannot be had.
std::optional<fs::path> autostart_dir(const EnvLookup& env = process_env);

// One program path as a quoted Exec= argument by the Desktop Entry rules:
// inside double quotes `"`, `` ` ``, `$` and `\` get a backslash, every
// backslash is then doubled for the string escape, and `%` becomes `%%`.
// Nothing for a path that is not UTF-8 or holds control characters: such a
// path cannot be written so that it names the same file.
std::optional<std::string> desktop_exec_quote(std::string_view path);

// The whole entry that starts `program` at log-on; nothing when the path
// cannot be quoted.
std::optional<std::string> autostart_entry_text(std::string_view name, const fs::path& program);

// Writes <dir>/<name>.desktop through a temporary file; false on failure.
bool write_autostart_entry(const fs::path& dir, std::string_view name, const fs::path& program);

// Deletes <dir>/<name>.desktop; a missing entry is fine.
void remove_autostart_entry(const fs::path& dir, std::string_view name);

// True when <dir>/<name>.desktop exists (a dangling link counts).
bool autostart_entry_exists(const fs::path& dir, std::string_view name);
