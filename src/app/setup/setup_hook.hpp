#pragma once
// The set-up hook: run once on the main thread after the shell is built and
// before its loop dispatches anything. It creates the overlay and map-screen
// button windows, takes over the main window, registers the program's own
// listeners, shows the tray icon, prepares diagnostics and the known game
// builds, opens the gate window and starts the 17 background threads, in an
// order the threads rely on (see setup_shell in the .cpp).
//
// What it calls in live game reading, the gate and diagnostics comes in as
// SetupDeps, so the order can be checked without a desktop; an empty member
// is a step left out (the tests run the set-up with only what they check).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "live/heading/giro_file.hpp"
#include "app/setup/setup_threads.hpp"
#include "app/setup/setup_values.hpp"
#include "common/json.hpp"
#include "platform/environment.hpp"
#include "shell/shell.hpp"

struct SetupDeps {
  // Overlays (live game reading).
  std::function<void(std::string_view id, const Json& settings)> create_overlay_window;
  std::function<void(std::string_view id, bool on)> set_overlay_shown;
  std::function<void(std::string_view id, const Json& theme_vars, double opacity)> push_overlay_state;
  std::function<void(std::string_view id, bool want)> apply_overlay_visibility;
  std::function<Json(std::string_view theme)> theme_vars;

  // Main window: its opaque background, its visibility from its native
  // handle (visible, minimised), and the start of live sending (SENDING_ACTIVE
  // := true, then update_main_sending).
  std::function<void()> set_main_background;
  std::function<std::pair<bool, bool>(std::uint64_t handle)> hwnd_visibility;
  std::function<void()> begin_main_sending;

  // Listeners: the last live state sent again to one window; the map-screen
  // button's clock (started at its first call).
  std::function<void(std::string_view label)> reemit_last_state;
  std::function<std::uint64_t()> tabbtn_clock_ms;

  // Heading model: the file, and the model replaced whole with this
  // calibration before its threads start; then its clock's first use.
  std::function<std::optional<std::filesystem::path>()> giro_file_path;
  std::function<void(const GiroCalibration&)> reset_giro_state;
  std::function<void()> start_giro_clock;

  // The tray icon (built from the current settings); false when it cannot be.
  std::function<bool()> create_tray_icon;

  // Page address of a window (the built-in front end when pages are missing).
  std::function<std::string(std::string_view page)> page_url;

  // Diagnostics: registers the folder once per process (false when already
  // registered), then DIAG_ENABLED := diag_sending_allowed().
  std::function<bool(const std::filesystem::path& folder)> register_diag_dir;
  std::function<void()> enable_diag_from_consent;

  // Game builds and version.
  std::function<void(const KnownBuildPairs&)> merge_known_builds;
  std::function<void()> detect_and_log_game_version;

  // Gate: its window (false when it could not be built) and its state's
  // started-with-the-game flag, creating the state when missing.
  std::function<bool(bool focus)> open_abertura_window;
  std::function<void(bool started_with_game)> set_gate_started_with_game;

  ThreadEntries threads;
  // Starts one thread of the table; the program's starter detaches it.
  std::function<bool(const SetupThread&, std::function<void()> body)> start_thread;
  EnvLookup env = process_env;
};

// Runs the set-up. Always succeeds: no step can stop the shell from starting.
void setup_shell(shell::Shell& shell, AppState& state, bool started_with_game, SetupDeps& deps);
