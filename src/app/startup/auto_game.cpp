/*
 * Keeps the start-with-game setting, its autostart entry and the launcher in step. set_auto_game
 * applies a user's change: setting, entry, launcher, then the event and tray refresh.
 * reconcile_start_with_game aligns the entry and launcher with the stored setting at start-up. The
 * launcher is the program beside the executable; without it no entry is written and nothing is
 * spawned.
 */
#include "app/startup/auto_game.hpp"

#include <sys/stat.h>

#include <system_error>

#include "core/log.hpp"
#include "platform/autostart.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"

namespace {

// The autostart folder, made when missing; nothing when it cannot be had.
std::optional<fs::path> ready_autostart_dir() {
  auto dir = autostart_dir();
  if (!dir) return std::nullopt;
  std::error_code ec;
  fs::create_directories(*dir, ec);
  // is_directory catches a path that exists but is not a folder.
  if (ec || !fs::is_directory(*dir, ec)) return std::nullopt;
  return dir;
}

}  // namespace

std::optional<fs::path> launcher_path() {
  const auto exe = current_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  fs::path path = exe->parent_path() / launcher_program_name;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return path;
}

void write_run_entry(bool on) {
  const auto dir = ready_autostart_dir();
  if (!dir) return;
  // The legacy entry is removed on every write, on or off, so only the current name can remain.
  remove_autostart_entry(*dir, legacy_autostart_entry_name);
  if (!on) {
    remove_autostart_entry(*dir, autostart_entry_name);
    return;
  }
  if (const auto launcher = launcher_path()) write_autostart_entry(*dir, autostart_entry_name, *launcher);
}

void start_watcher() {
  // When the launcher's named lock is held, no second launcher is spawned.
  if (const auto folder = lock_folder(); folder && named_lock_held(launcher_lock_name, *folder)) return;
  const auto launcher = launcher_path();
  if (!launcher) return;
  (void)spawn_detached({launcher->native()});
}

void set_auto_game(SettingsStore& store, Emitter& emitter, bool on,
                   const std::function<void()>& refresh_tray_menu) {
  settings_set_key(store, "autoGame", on);
  write_run_entry(on);
  if (on) start_watcher();
  (void)emitter.emit("auto-jogo", Json(on));
  if (refresh_tray_menu) refresh_tray_menu();
}

void reconcile_start_with_game(SettingsStore& store) {
  if (settings_get_path(store, {"autoGame"}) == Json(true)) {
    write_run_entry(true);
    remove_legacy_logs();
    start_watcher();
    return;
  }
  if (const auto dir = autostart_dir()) {
    if (autostart_entry_exists(*dir, autostart_entry_name) ||
        autostart_entry_exists(*dir, legacy_autostart_entry_name)) {
      write_run_entry(false);
    }
  }
  remove_legacy_logs();
}
