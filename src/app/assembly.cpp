#include "app/assembly.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/app_state.hpp"
#include "app/capabilities.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/program.hpp"
#include "core/flags.hpp"
#include "app/page_server.hpp"
#include "app/tray/page_tray.hpp"
#include "app/setup/program_setup.hpp"
#include "app/startup/instance_claim.hpp"
#include "app/windows.hpp"
#include "common/fatal.hpp"
#include "config/product.hpp"
#include "config/version.hpp"
#include "config/shell.hpp"
#include "gate/update/handover_guard.hpp"
#include "gate/update/inherited_handover.hpp"
#include "platform/environment.hpp"
#include "platform/folders.hpp"
#include "platform/instance_channel.hpp"
#include "platform/instance_lock.hpp"
#include "shell/gtk_shell.hpp"

namespace {

// Until the dispatcher is plugged in below, every program command is unknown.
void reject_all_commands(const shell::Invocation& call, shell::Respond respond) {
  respond(shell::CommandResult::reject(shell::no_such_command(call.command)));
}

// ---- registration points: the setup hook and the command dispatcher ----
// The commands and the set-up share one set of live and gate services.
void run_setup_hook(shell::Shell& shell, AppState& state, bool started_with_game,
                    commands::ProgramCommands& program) {
  setup_program(shell, state, started_with_game, {*program.live, *program.gate});
}
void handle_command(commands::ProgramCommands* program, const shell::Invocation& call, shell::Respond respond) {
  if (!program || !commands::dispatch_command(*program->context, call, respond)) {
    reject_all_commands(call, std::move(respond));
  }
}
// -------------------------------------------------------------------------

// The configuration fixed at build time, as the shell takes it.
struct AppContext {
  shell::MainWindowSpec main_window;
};

AppContext app_context() {
  AppContext ctx;
  const auto& m = config::main_window;
  ctx.main_window.label = std::string(m.label);
  auto& o = ctx.main_window.options;
  o.url = std::string(m.url);
  o.title = std::string(m.title);
  o.width = m.width;
  o.height = m.height;
  o.center = m.center;
  o.visible = m.visible;
  o.resizable = m.resizable;
  o.decorations = m.decorations;
  o.shadow = m.shadow;
  o.focus = m.focus;
  o.focusable = m.focusable;
  ctx.main_window.min_width = m.min_width;
  ctx.main_window.min_height = m.min_height;
  return ctx;
}

void* app_context_thread_entry(void* out) {
  *static_cast<std::optional<AppContext>*>(out) = app_context();
  return nullptr;
}

// The context is built on a thread with an 8 MiB stack while this one waits.
AppContext build_context() {
  std::optional<AppContext> ctx;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, app_context_thread_entry, &ctx);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal_exit(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!ctx) fatal_exit("unable to build the application context");
  return std::move(*ctx);
}

bool env_set(const char* name) {
  const auto value = process_env(name);
  return value && !value->empty();
}

}  // namespace

void on_second_instance(shell::Shell& shell) { show_main_window(shell); }

shell::InstanceRole claim_instance_role(std::span<const std::string> args, std::function<void()> on_show) {
  switch (claim_this_instance(args)) {
    case InstanceClaim::ours:
      // A later start reaches this instance here, whatever bus it reached.
      if (const auto socket = instance_socket_path()) (void)serve_instance_channel(*socket, std::move(on_show));
      return shell::InstanceRole::primary;
    case InstanceClaim::elsewhere:
      // The instance shows itself when it can be reached; this start ends
      // either way, as after a hand-over on the bus.
      if (const auto socket = instance_socket_path()) (void)ask_instance_to_show_when_ready(*socket);
      return shell::InstanceRole::handed_over;
    case InstanceClaim::unavailable:
      break;
  }
  return shell::InstanceRole::unknown;
}

[[noreturn]] void run_app(std::shared_ptr<SettingsStore> settings, bool started_with_game, std::vector<std::string> args) {
  AppState state;
  state.settings = std::move(settings);
  AppContext ctx = build_context();

  shell::ShellConfig config;
  config.application_id = config::identifier;
  config.product_name = config::product_name;
  config.version = config::version;
  config.identifier = config::identifier;
  config.serve_page = [](std::string_view path) { return serve_page(resource_dir(), path); };
  config.serve_builtin = serve_builtin_page;
  config.builtin_access = builtin_allowed;
  config.main_window = std::move(ctx.main_window);
  if (auto dir = app_identifier_dir()) config.data_dir = *dir / "webview";
  config.default_icon = executable_dir() / "icons" / "skarvel.png";
  config.page_console = env_set("SKARVEL_PAGE_CONSOLE");
  config.resource_dir = resource_dir();
  config.make_tray = tray::make_page_tray;

  // The handlers reach the shell through this pointer, set before the loop runs.
  shell::GtkShell* running = nullptr;
  config.on_second_instance = [&running] { on_second_instance(*running); };
  config.claim_instance = [&running, &args] {
    return claim_instance_role(args, [&running] { running->post([&running] { on_second_instance(*running); }); });
  };
  config.window_event_handler = [&running](std::string_view label, shell::WindowEvent event) {
    on_main_window_event(*running, label, event);
  };
  std::unique_ptr<commands::ProgramCommands> program;
  config.command_handler = [&program](const shell::Invocation& call, shell::Respond respond) {
    handle_command(program.get(), call, std::move(respond));
  };
  config.on_ready = [&running, &state, started_with_game, &program] {
    run_setup_hook(*running, state, started_with_game, *program);
    // Set up as the instance: the program that handed over to this one may end.
    confirm_handover_and_finish(holds_instance_lock());
  };

  shell::GtkShell app_shell(std::move(config));
  running = &app_shell;
  program = commands::make_program_commands(app_shell, state, args);
  const auto ended = app_shell.run(args);
  // Quit while a new version was starting: the old installation is put back first.
  finish_handover_before_exit(std::chrono::seconds(10));
  if (!ended) fatal_exit("erro ao iniciar o Skarvel: " + ended.error());
  // The background threads are never joined and still reach the shell and
  // the state: end the process here, before those are destroyed under them.
  std::fflush(nullptr);
  std::_Exit(*ended);
}
