// skarvel: the main program.

#include <cstdio>
#include <string>
#include <vector>

#include "app/assembly.hpp"
#include "core/log.hpp"
#include "app/startup/startup.hpp"
#include "config/product.hpp"
#include "config/version.hpp"
#include "gate/update/handover_site.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  // After a restart: the web engine's processes of the image this one
  // replaced end soon, and are reaped rather than left as zombies.
  reap_inherited_children();
  // Before anything is started: the hand-over's line stays this program's own.
  if (!take_inherited_handover()) {
    // The hand-over this start was for was given up before it began; the
    // next start puts the old version back.
    std::fputs("skarvel: a troca de versao foi abandonada antes de comecar\n", stderr);
    return 1;
  }
  const std::vector<std::string> args(argv, argv + argc);
  auto startup = run_startup_steps(args);
  app_log("app", std::string("inicio ") + config::version);
  run_app(std::move(startup.settings), startup.started_with_game, args);
}
