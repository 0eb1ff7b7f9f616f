/*
 * Runs one launcher step. It finds the settings folder, reads the auto-start choice, and starts
 * the main program when the game has just appeared and no instance is running. LauncherPasses
 * keeps game_seen_ between calls, so pass must be called repeatedly for it to notice the game
 * starting.
 */
#include "launcher/launcher_pass.hpp"

#include "launcher/launch_option.hpp"

fs::path choose_main_program(LauncherWorld& world, const fs::path& own_folder) {
  // The first name present in the folder wins. When neither exists the first name is returned, and
  // pass then refuses it through exists.
  for (const char* name : {"skarvel", "kestrom"}) {
    if (fs::path candidate = own_folder / name; world.exists(candidate)) return candidate;
  }
  return own_folder / "skarvel";
}

fs::path launcher_settings_folder(LauncherWorld& world, const fs::path& config_root) {
  fs::path current = config_root / "Skarvel";
  // The first folder is used only when it is a directory. Otherwise the second is returned without
  // checking that it exists.
  return world.is_directory(current) ? current : config_root / "Kestrom";
}

bool read_auto_game(LauncherWorld& world, const fs::path& settings_folder) {
  if (const auto handover = world.read_file(settings_folder / "instalador.ini")) {
    // A hand-over file that has no jogo= line or is not UTF-8 falls through to settings.json.
    if (const auto decided = installer_auto_game(*handover)) return *decided;
  }
  const auto settings = world.read_file(settings_folder / "settings.json");
  return settings && settings_auto_game(*settings);
}

bool LauncherPasses::pass(LauncherWorld& world) {
  if (!read_auto_game(world, launcher_settings_folder(world, config_root_))) return false;
  if (!world.exists(main_program_)) return false;
  const bool game = world.game_running();
  // Starts only on the rising edge. When the game runs through consecutive passes, only the first
  // of them starts the program.
  if (game && !game_seen_ && !world.instance_running()) world.start_main_program(main_program_);
  // The early returns above leave game_seen_ untouched, so a game already running when the option
  // turns on counts as just seen.
  game_seen_ = game;
  return true;
}
