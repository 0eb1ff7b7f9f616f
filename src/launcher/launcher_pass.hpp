#pragma once
// The launcher's decisions: which main program it starts, where it reads the
// option, and one pass of its watch (option, program, game, start). The
// system is reached only through LauncherWorld, so a test can drive every
// decision with a fake.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace fs = std::filesystem;

inline constexpr std::chrono::seconds launcher_pass_interval{2};
inline constexpr const char* launcher_start_switch = "--com-jogo";

class LauncherWorld {
 public:
  virtual ~LauncherWorld() = default;
  virtual bool is_directory(const fs::path& path) = 0;
  // Links followed: a link to nothing does not exist.
  virtual bool exists(const fs::path& path) = 0;
  // The whole file, or nothing when it is missing or unreadable.
  virtual std::optional<std::string> read_file(const fs::path& path) = 0;
  virtual bool game_running() = 0;
  // Whether the main program runs (another process holds its instance lock).
  virtual bool instance_running() = 0;
  // Starts `program` with the start switch; a failure is not reported.
  virtual void start_main_program(const fs::path& program) = 0;
};

// The main program beside the launcher: the first of "skarvel" and the older
// "kestrom" that exists there, else "skarvel" (a later pass then finds it
// missing and ends).
fs::path choose_main_program(LauncherWorld& world, const fs::path& own_folder);

// "Skarvel" in the configuration folder when it is a folder, else the older
// "Kestrom" there, untested.
fs::path launcher_settings_folder(LauncherWorld& world, const fs::path& config_root);

// The option as a pass reads it from that folder's two files.
bool read_auto_game(LauncherWorld& world, const fs::path& settings_folder);

class LauncherPasses {
 public:
  // `config_root`: the user's configuration folder, read once at start;
  // empty when it cannot be had (the folders are then relative).
  LauncherPasses(fs::path main_program, fs::path config_root)
      : main_program_(std::move(main_program)), config_root_(std::move(config_root)) {}

  // One pass: ends the watch (false) when the option is off or the main
  // program is gone; otherwise starts the main program when the game has
  // just appeared (the first pass counts) and the program does not run.
  // One start per appearance of the game, whether or not it worked.
  bool pass(LauncherWorld& world);

 private:
  fs::path main_program_;
  fs::path config_root_;
  bool game_seen_ = false;
};
