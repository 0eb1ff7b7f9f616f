/*
 * Fills the set-up's diagnostics hooks: registering the folder, enabling diagnostics from the
 * stored consent, and the worker loop. The worker receives the primary monitor's size from the
 * shell.
 */
#include "app/setup/diag_setup.hpp"

#include "gate/diag/program.hpp"

void fill_diag_setup(shell::Shell& shell, AppState& state, SetupDeps& deps) {
  deps.register_diag_dir = [](const std::filesystem::path& folder) { return diag::register_diag_dir(folder); };
  deps.enable_diag_from_consent = [settings = state.settings] { diag::enable_from_consent(*settings); };
  // The settings shared pointer is copied into the lambdas, so the store lives as long as they do;
  // the shell is held by reference.
  deps.threads.diag_worker_loop = [&shell, settings = state.settings] {
    diag::diag_worker_loop(*settings, [&shell]() -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
      // Returns the width and height of the first monitor marked primary, or nothing when no
      // monitor is marked.
      for (const auto& monitor : shell.monitors()) {
        if (monitor.primary) return std::pair{monitor.bounds.width, monitor.bounds.height};
      }
      return std::nullopt;
    });
  };
}
