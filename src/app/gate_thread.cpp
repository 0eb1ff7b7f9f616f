/*
 * Connects the gate state machine and the game-version reader to the running program.
 * ProgramGateEnv implements GateEnv over the shell's windows, the settings, the live services, the
 * clocks and the log. portao_gate_loop feeds that environment to a GateMachine and alternates its
 * ticks with waits on the gate wake signal, forever. program_version_deps ties version detection
 * to the setting "jogoBuilds", the known builds and the "versao" log. The two version entry points
 * use those deps: one logs a single outcome, the other logs every outcome and sends it to the
 * pages.
 */
#include "app/gate_thread.hpp"

#include <unistd.h>

#include <random>
#include <thread>

#include "app/windows.hpp"
#include "common/clock.hpp"
#include "config/version.hpp"
#include "core/flags.hpp"
#include "core/log.hpp"
#include "gate/abertura_handover.hpp"
#include "gate/connectivity.hpp"
#include "gate/gate_runtime.hpp"
#include "gate/known_builds.hpp"
#include "gate/update/program_update.hpp"

namespace {

// Label of the gate window whose close the handover schedules.
constexpr std::string_view gate_window = "abertura";

// Each GateEnv call is forwarded to the shell, the settings, the live services, the built-in
// policy source or the clocks; the only state of its own is the random engine.
class ProgramGateEnv final : public GateEnv {
 public:
  ProgramGateEnv(shell::Shell& shell, AppState& state, live::Services& live)
      : shell_(shell), state_(state), live_(live), random_(std::random_device{}()) {}

  PolicyResult request_policy(std::uint64_t revision) override {
    return built_in_policy_source().request_policy(revision);
  }
  PolicyResult request_policy_file(std::uint64_t revision) override {
    return built_in_policy_source().request_policy_file(revision);
  }
  std::optional<bool> connectivity() override { return internet_connectivity(); }
  // Keeps the top 53 bits of the 64-bit draw and scales them by 2^-53, so the result lies in [0,
  // 1) and 1 is never reached.
  double random_unit() override { return static_cast<double>(random_() >> 11) * 0x1.0p-53; }
  std::int64_t mono_ms() override { return monotonic_ms(); }
  std::int64_t wall_ms() override { return unix_time_ms(); }
  void log(std::string_view message) override { app_log("portao", message); }
  void emit_gate_state() override { ::emit_gate_state(shell_); }

  bool overlay_wanted(std::string_view label) override {
    // Only a value equal to JSON false hides an overlay; any other stored value counts as wanted.
    return settings_get_path(*state_.settings, {"displays", label}) != Json(false);
  }
  void apply_overlay_visibility(std::string_view label, bool want) override {
    live_.apply_overlay_visibility(label, want);
  }
  void close_map_panel() override { live_.close_map_panel(/*refocus_game=*/false); }
  void hide_tabbtn() override {
    if (shell_.has_window("tabbtn")) shell_.hide("tabbtn");
  }
  // GATE_PASSED is already set, so this shows, focuses and starts sending.
  void show_main_window() override { ::show_main_window(shell_); }
  void show_abertura() override { ::show_abertura(shell_); }
  void schedule_abertura_close() override {
    // The lambdas capture this local reference, so the handover steps reach the shell directly
    // rather than through this env.
    shell::Shell& shell = shell_;
    const HandoverOps ops{
        [&shell] { return shell.has_window(gate_window); },
        [&shell](std::function<void()> work) { shell.post(std::move(work)); },
        [&shell] { shell.close(gate_window); },
        [](std::function<void()> body) { std::thread(std::move(body)).detach(); },
        [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); },
    };
    ::schedule_abertura_close(ops, ABERTURA_CLOSE_PENDING);
  }
  std::optional<UpdateFailure> run_forced_update() override {
    ProgramUpdateHooks hooks;
    hooks.emit_gate_state = [this] { ::emit_gate_state(shell_); };
    // The new build is running and waits for this process: the loop ends
    // (exit code 0) while this thread waits for the end.
    hooks.end_process = [this] {
      // The process exit is requested through the shell's loop, and this thread then sleeps in
      // pause() so it never returns into the updater.
      shell_.exit(0);
      for (;;) ::pause();
    };
    // The flag is read from the gate record through the store's edit call.
    hooks.started_with_game = gate_state_store().edit([](GateRecord& r) { return r.started_with_game; });
    hooks.release_bus_name = [this] { shell_.release_app_name(); };
    hooks.reclaim_bus_name = [this] { shell_.reclaim_app_name(); };
    return run_program_update(hooks);
  }
  void restart_program() override { shell_.restart(); }

 private:
  shell::Shell& shell_;
  AppState& state_;
  live::Services& live_;
  std::mt19937_64 random_;
};

}  // namespace

// Each tick receives the current monotonic time and the result of the previous wait. The wait it
// returns bounds the next sleep on the gate wake signal. On the first tick, woken is false.
void portao_gate_loop(shell::Shell& shell, AppState& state, live::Services& live) {
  ProgramGateEnv env(shell, state, live);
  GateMachine machine(env, gate_state_store(), GateFlags{GATE_PASSED, DISPLAYS_ALLOWED}, config::version);
  bool woken = false;
  for (;;) {
    const std::int64_t wait = machine.tick(monotonic_ms(), woken);
    woken = gate_wake().wait(wait);
  }
}

// The read and write lambdas hold a reference to the SettingsStore, not its shared pointer, so the
// store must outlive the returned deps.
GameVersionDeps program_version_deps(AppState& state) {
  GameVersionDeps deps;
  deps.known = &known_builds();
  SettingsStore& settings = *state.settings;
  deps.read_jogo_builds = [&settings] { return settings_get_path(settings, {"jogoBuilds"}); };
  deps.write_jogo_builds = [&settings](Json value) { settings_set_key(settings, "jogoBuilds", std::move(value)); };
  deps.log = [](std::string_view message) { app_log("versao", message); };
  return deps;
}

void detect_and_log_game_version(AppState& state) {
  // Logs only when detection returns an outcome; nothing is emitted to the pages here.
  if (const auto outcome = detect_game_version(game_version_state(), program_version_deps(state)))
    app_log("versao", game_version_log_text(*outcome));
}

void game_version_thread(shell::Shell& shell, AppState& state) {
  game_version_loop(game_version_state(), program_version_deps(state), [&shell](const GameVersionInfo& outcome) {
    app_log("versao", game_version_log_text(outcome));
    shell.emit("jogo-versao", game_version_json(outcome));
    // The gate state is sent again only when a gate record already exists.
    if (gate_state_store().exists()) emit_gate_state(shell);
  });
}
