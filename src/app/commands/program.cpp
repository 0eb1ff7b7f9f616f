#include "app/commands/program.hpp"

#include <unistd.h>

#include "app/exits.hpp"
#include "app/startup/args.hpp"
#include "app/startup/auto_game.hpp"
#include "app/startup/data_reset.hpp"
#include "app/tray/tray.hpp"
#include "platform/elevation.hpp"

namespace commands {

std::unique_ptr<ProgramCommands> make_program_commands(shell::Shell& shell, AppState& state,
                                                       std::vector<std::string> args) {
  auto program = std::make_unique<ProgramCommands>();
  program->live = live::make_services(shell, state);
  program->gate = gate::make_services(state);

  Hooks hooks = default_hooks();
  SettingsStore& settings = *state.settings;
  hooks.refresh_tray_menu = [&settings] { tray::refresh_tray_menu(settings); };
  hooks.set_auto_game = [&settings, &shell, refresh = hooks.refresh_tray_menu](bool on) {
    set_auto_game(settings, shell, on, refresh);
  };
  hooks.request_elevation = [args = std::move(args)] {
    const RelaunchResult result = relaunch_elevated(relaunch_arguments(::getpid(), args));
    return ElevationOutcome{result.failed, result.code};
  };

  live::Services& live = *program->live;
  gate::Services& gate = *program->gate;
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
    };
  };
  hooks.limpar_dados = [reset_context](shell::Respond respond) { limpar_dados(reset_context(), std::move(respond)); };
  hooks.desinstalar = [reset_context](shell::Respond respond) { desinstalar(reset_context(), std::move(respond)); };

  program->context.reset(new Context{shell, state, live, gate, std::move(hooks), {}});
  return program;
}

}  // namespace commands
