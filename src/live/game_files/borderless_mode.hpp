#pragma once
// Switching the game's settings file to borderless window mode, with a
// one-time backup of the file as it was first found.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace live {

// GameUserSettings.ini -> GameUserSettings.ini.antes-oskuna, same folder.
std::filesystem::path window_mode_backup_path(const std::filesystem::path& settings_file);

// Rewrites the file with rewrite_window_mode. Before the first rewrite ever,
// the text read is kept in the backup; an existing backup is never replaced.
// Both files are written whole to a temporary file beside them, flushed and
// renamed into place, so the game's file is never left half-written; the
// file keeps its permission bits, so a read-only file (no owner write bit)
// is rewritten and stays read-only. A symbolic link is written through.
// Where that cannot work, the file is rewritten in place, keeping its owner
// and mode: when it belongs to another user (a renamed copy would be ours)
// or when its folder takes no new file. The log says which way was taken.
// Errors: "sem_pasta" (no path), "ini_grande" (larger than
// max_game_settings_size, left unread), "sem_ini" (not readable as UTF-8
// text), or the system's message of the failed look-up or write.
std::expected<void, std::string> write_borderless_mode(const std::optional<std::filesystem::path>& settings_file);

}  // namespace live
