#include "app/commands/context.hpp"

#include <thread>

#include "app/log.hpp"
#include "common/clock.hpp"
#include "common/fatal.hpp"
#include "platform/locale.hpp"

namespace commands {
namespace {

// A short-lived thread the program never joins; failing to start one is an
// invariant failure.
void start_detached(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error&) {
    fatal_exit("cannot start a command thread");
  }
}

}  // namespace

Hooks default_hooks() {
  Hooks hooks;
  hooks.refresh_tray_menu = [] {};
  hooks.system_langid = [] { return user_ui_langid(); };
  // Until the program's elevation is plugged in, a request fails as a
  // refused one would, and nothing is relaunched.
  hooks.request_elevation = [] { return ElevationOutcome{true, elevation_refused}; };
  hooks.run_async = start_detached;
  hooks.run_later = [](std::chrono::milliseconds delay, std::function<void()> work) {
    start_detached([delay, work = std::move(work)] {
      std::this_thread::sleep_for(delay);
      work();
    });
  };
  hooks.limpar_dados = [](shell::Respond respond) {
    respond(shell::CommandResult::reply(Json{{"erro", "indisponivel"}, {"ok", false}}));
  };
  hooks.desinstalar = [](shell::Respond respond) {
    respond(shell::CommandResult::reply(Json{{"erro", "nao_instalado"}, {"ok", false}}));
  };
  hooks.log = [](std::string_view tag, std::string_view message) { app_log(tag, message); };
  hooks.now_ms = unix_time_ms;
  return hooks;
}

}  // namespace commands
