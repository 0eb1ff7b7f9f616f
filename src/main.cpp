// skarvel: the main program.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/assembly.hpp"
#include "core/log.hpp"
#include "app/startup/startup.hpp"
#include "config/product.hpp"
#include "config/version.hpp"
#include "gate/update/inherited_handover.hpp"
#include "gate/update/start_check.hpp"
#include "gate/update/unfinished_handover.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  // After a restart: the web engine's processes of the image this one
  // replaced end soon, and are reaped rather than left as zombies.
  reap_inherited_children();
  // Before anything is started: the hand-over's line stays this program's own.
  HandoverTrust trust;
  trust.starter = ::getppid();
  if (const auto program = current_executable())
    trust.staging_parents = staging_parents(program->parent_path(), app_identifier_dir());
  if (!take_inherited_handover(trust)) {
    // The hand-over this start was for was given up before it began (the
    // next start puts the old version back), or was not one to trust.
    std::fputs("skarvel: a troca de versao foi abandonada antes de comecar\n", stderr);
    return 1;
  }
  const std::vector<std::string> args(argv, argv + argc);
  // A new version checked before it is installed goes this far, where the
  // start-up proper begins, and no further: nothing is touched.
  if (asks_start_check(args)) return 0;
  auto startup = run_startup_steps(args);
  app_log("app", std::string("inicio ") + config::version);
  run_app(std::move(startup.settings), startup.started_with_game, args);
}
