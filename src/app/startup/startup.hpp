#pragma once
// The main program's start-up, before any window or shell object exists:
// wait for the instance this one replaces, ask for capture rights, move the
// older data folder, clean the web engine's environment, open the settings,
// take the installer's hand-over, settle the language and bring the
// start-with-the-game entry in line with the settings.

#include <memory>
#include <span>
#include <string>

#include "core/settings.hpp"
#include "platform/environment.hpp"

// `ZOR_SEM_ADMIN` counts as set when it exists and is UTF-8, empty included.
bool zor_sem_admin_set(const EnvLookup& env = process_env);

// Whether an unelevated start asks for capture rights.
constexpr bool should_relaunch(bool sem_admin, bool other_instance) {
  return !sem_admin && !other_instance;
}

// Waits, one after the other, up to 8000 ms for each process named by "--de",
// taking the instance when one of them hands it over (predecessor_wait.hpp).
void wait_for_predecessor(std::span<const std::string> args);

// Finishes a hand-over to a new version that its old program left
// unfinished (quit or killed while it waited): when the new version never
// reached its set-up, the old installation comes back and starts in this
// process's place; leftovers are removed either way.
void settle_unfinished_update(std::span<const std::string> args);

// The elevation step. Claims the instance first (instance_claim.hpp), so a
// start during an update's hand-over waits for it. Ends the process with
// code 0 when it started its replacement; otherwise returns, with
// ELEVATION_REFUSED set on a failure.
void elevation_step(std::span<const std::string> args);

// Moves the older data folder and logs the outcome under `nome`.
void move_older_data_folder();

struct StartupOutcome {
  std::shared_ptr<SettingsStore> settings;
  bool started_with_game = false;
};

// Every start-up step in order; the arguments include the program path.
StartupOutcome run_startup_steps(std::span<const std::string> args);
