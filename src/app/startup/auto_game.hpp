#pragma once
// Start with the game: the settings key `autoGame`, the log-on entry that
// starts the launcher `zor-start`, and the launcher itself.

#include <filesystem>
#include <functional>
#include <optional>

#include "core/settings.hpp"
#include "common/emitter.hpp"

namespace fs = std::filesystem;

inline constexpr const char* launcher_program_name = "zor-start";
inline constexpr const char* autostart_entry_name = "Skarvel";
inline constexpr const char* legacy_autostart_entry_name = "Kestrom";

// `zor-start` beside the running program when something is there (links
// followed; whether it is a file is not asked), else nothing.
std::optional<fs::path> launcher_path();

// Writes (on) or removes (off) the autostart entry; the legacy entry goes
// either way. With the launcher missing, the entry is neither written nor
// removed. Failures change nothing and are not reported.
void write_run_entry(bool on);

// Starts the launcher unless its lock shows it running or it is missing.
// The launcher never gets our rights beyond the user's own: the main
// program does not run as root. A failed start is ignored.
void start_watcher();

// Switches the option: saves it first (a launcher started now reads it),
// renews the entry, starts the launcher when on, tells every page through
// `auto-jogo` and lets the tray menu follow.
void set_auto_game(SettingsStore& store, Emitter& emitter, bool on,
                   const std::function<void()>& refresh_tray_menu);

// Start-up: renews the entry and starts the launcher when `autoGame` is
// true; otherwise removes a left-over entry. The legacy log files are
// removed in between, as every start does.
void reconcile_start_with_game(SettingsStore& store);
