/*
 * Builds the running program's command context. It creates the live and gate services, installs
 * the map-button services and the status-bar figures source, and fills Hooks with detached
 * threads, delayed work, the clock, logging, the tray refresh, the auto-game switch and the
 * elevated relaunch. Data reset and uninstall get a DataResetContext built fresh on each call. The
 * Context holds references to shell, state and the services owned by ProgramCommands, so all of
 * these must outlive every use of the context, including uses on detached threads.
 */
#include "app/commands/program.hpp"

#include <unistd.h>

#include <thread>

#include "app/exits.hpp"
#include "core/log.hpp"
#include "app/startup/args.hpp"
#include "app/startup/auto_game.hpp"
#include "app/startup/data_reset.hpp"
#include "app/tray/tray.hpp"
#include "common/clock.hpp"
#include "common/fatal.hpp"
#include "app/windows.hpp"
#include "live/map_button/map_button_program.hpp"
#include "live/screen/vivo_loop.hpp"
#include "platform/elevation.hpp"
#include "platform/locale.hpp"

namespace commands {
namespace {

// A short-lived thread the program never joins; failing to start one is an
// invariant failure.
void start_detached(std::function<void()> work) {
  // std::thread throws system_error when no thread can start, and that is turned into a fatal exit
  // instead of escaping from a hook.
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    fatal_exit("cannot start a command thread");
  }
}

}  // namespace

std::unique_ptr<ProgramCommands> make_program_commands(shell::Shell& shell, AppState& state,
                                                       std::vector<std::string> args) {
  auto program = std::make_unique<ProgramCommands>();
  SettingsStore& tray_settings = *state.settings;
  // The refresh captures the settings store by reference, so state.settings must live as long as
  // the services.
  program->live = live::make_services(shell, state, [&tray_settings] { tray::refresh_tray_menu(tray_settings); });
  program->gate = gate::make_services(state);
  // The map-screen button and the map panel behind the commands.
  live::set_map_button_services(live::program_map_button_services(shell, page_url("index.html?painel=1")));
  // "vivo_consumo" reads the status-bar reader's figures.
  live::set_vivo_figures_source(live::screen_vivo_figures);

  Hooks hooks;
  SettingsStore& settings = *state.settings;
  hooks.system_langid = [] { return user_ui_langid(); };
  hooks.run_async = start_detached;
  // The delay is slept on its own detached thread. Nothing can cancel the work once run_later
  // returns.
  hooks.run_later = [](std::chrono::milliseconds delay, std::function<void()> work) {
    start_detached([delay, work = std::move(work)] {
      std::this_thread::sleep_for(delay);
      work();
    });
  };
  hooks.log = [](std::string_view tag, std::string_view message) { app_log(tag, message); };
  hooks.now_ms = unix_time_ms;
  hooks.refresh_tray_menu = [&settings] { tray::refresh_tray_menu(settings); };
  hooks.set_auto_game = [&settings, &shell, refresh = hooks.refresh_tray_menu](bool on) {
    set_auto_game(settings, shell, on, refresh);
  };
  // The program's arguments move into the lambda. Each request builds the relaunch arguments with
  // this process's id.
  hooks.request_elevation = [args = std::move(args)] {
    const RelaunchResult result = relaunch_elevated(relaunch_arguments(::getpid(), args));
    return ElevationOutcome{result.failed, result.code};
  };

  live::Services& live = *program->live;
  gate::Services& gate = *program->gate;
  // This is called on every limpar_dados or desinstalar, so whether window "main" exists is
  // checked at that moment. Without the window, clear_web_data is null.
  auto reset_context = [&shell, &state, &live, &gate] {
    return DataResetContext{
        .state = state,
        .clear_network_flags = [&live] { live.clear_network_flags(); },
        .diag_forget = [&gate] { gate.diag_forget(); },
        .clear_web_data = shell.has_window("main")
                              ? std::function<void(std::function<void(bool)>)>(
                                    [&shell](std::function<void(bool)> done) {
                                      shell.clear_website_data("main", std::move(done));
                                    })
                              : nullptr,
        .restart_after_reset = [&shell] { start_restart_after_reset(shell); },
        .exit_after_uninstall = [&shell] { start_exit_after_uninstall(shell); },
        .program_folder = std::nullopt,
        .run_in_background = start_detached,
        .run_on_main = [&shell](std::function<void()> work) { shell.post(std::move(work)); },
    };
  };
  hooks.limpar_dados = [reset_context](shell::Respond respond) { limpar_dados(reset_context(), std::move(respond)); };
  hooks.desinstalar = [reset_context](shell::Respond respond) { desinstalar(reset_context(), std::move(respond)); };

  // The Context is built only after program->live and program->gate exist, because it takes
  // references to both.
  program->context.reset(new Context{shell, state, live, gate, std::move(hooks), {}});
  return program;
}

}  // namespace commands
