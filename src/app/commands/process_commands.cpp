// Capture rights, starting the game, the game's window mode and the restart
// for an update.

#include <chrono>
#include <mutex>
#include <vector>

#include "app/commands/bodies.hpp"
#include "core/flags.hpp"
#include "app/exits.hpp"

namespace commands {

namespace {

Json elevation_reply(const ElevationOutcome& outcome) {
  if (!outcome.failed) return Json{{"ok", true}};
  if (outcome.code == elevation_refused_code) return Json{{"ok", false}, {"recusou", true}};
  return Json{{"erro", "erro " + std::to_string(static_cast<std::uint32_t>(outcome.code))}, {"ok", false}};
}

}  // namespace

void pedir_admin(Context& c, shell::Respond respond) {
  if (c.live.is_elevated()) {
    respond(shell::CommandResult::reply(Json{{"jaAdmin", true}, {"ok", true}}));
    return;
  }
  {
    std::lock_guard guard(c.elevation.lock);
    c.elevation.waiting.push_back(std::move(respond));
    if (c.elevation.running) return;  // answered with the prompt already open
    c.elevation.running = true;
  }
  // The prompt waits for the user; the windows stay responsive meanwhile.
  c.hooks.run_async([&c] {
    const ElevationOutcome outcome = c.hooks.request_elevation();
    if (!outcome.failed) {
      // The new instance waits for this one to end (--de).
      c.hooks.run_later(std::chrono::milliseconds(150), [&c] { exit_application(c.shell, 0); });
    }
    std::vector<shell::Respond> callers;
    {
      std::lock_guard guard(c.elevation.lock);
      callers.swap(c.elevation.waiting);
      c.elevation.running = false;
    }
    const Json reply = elevation_reply(outcome);
    for (auto& caller : callers) caller(shell::CommandResult::reply(reply));
  });
}

void abrir_jogo(Context& c) { c.shell.open_uri("steam://rungameid/376210"); }

Json ajustar_modo_tela(Context& c, bool reiniciar) {
  // One look at the game decides: a game that starts between two looks must
  // never be closed by a call that did not ask for a restart.
  if (c.live.find_game_process()) {
    if (!reiniciar) return Json{{"erro", "jogo_aberto"}, {"ok", false}};
    if (SCREEN_FIX_BUSY.exchange(true)) return Json{{"erro", "ocupado"}, {"ok", false}};
    c.live.start_screen_mode_fix();
    return Json{{"ok", true}};
  }
  if (auto written = c.live.write_borderless_mode(); !written) {
    return Json{{"erro", written.error()}, {"ok", false}};
  }
  const auto mode = c.live.read_fullscreen_mode();
  c.shell.emit("modo-tela", Json{{"fase", "pronto"}, {"modo", mode ? Json(*mode) : Json(nullptr)}});
  return Json{{"ok", true}};
}

void portao_reiniciar(Context& c) {
  c.hooks.log("portao", "reiniciar para atualizar");
  restart_application(c.shell);
}

}  // namespace commands
