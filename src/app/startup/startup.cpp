#include "app/startup/startup.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "core/lang.hpp"
#include "core/log.hpp"
#include "app/startup/args.hpp"
#include "app/startup/auto_game.hpp"
#include "app/startup/data_folder.hpp"
#include "app/startup/installer_handover.hpp"
#include "app/startup/predecessor_wait.hpp"
#include "app/startup/webview_env.hpp"
#include "common/text.hpp"
#include "platform/elevation.hpp"
#include "platform/folders.hpp"
#include "platform/instance_lock.hpp"
#include "platform/locale.hpp"
#include "platform/process.hpp"

bool zor_sem_admin_set(const EnvLookup& env) {
  const auto value = env("ZOR_SEM_ADMIN");
  return value && utf8_sanitize(*value) == *value;
}

void wait_for_predecessor(std::span<const std::string> args) {
  const auto ids = predecessor_ids(args);
  wait_for_predecessors(ids, {[](std::int32_t pid, std::chrono::milliseconds ms) { return wait_for_process_exit(pid, ms); },
                              [] { return take_instance_lock(); }});
}

void elevation_step(std::span<const std::string> args) {
  // A predecessor may have handed the instance over already (wait_for_predecessor).
  if (is_elevated()) {
    if (!holds_instance_lock()) (void)mark_instance();
    return;
  }
  const bool sem_admin = zor_sem_admin_set();
  const bool other_instance = !holds_instance_lock() && mark_instance();
  if (!should_relaunch(sem_admin, other_instance)) return;
  const auto result = relaunch_elevated(relaunch_arguments(::getpid(), args));
  if (!result.failed) std::_Exit(0);  // the new instance waits for this one through --de
  ELEVATION_REFUSED.store(true);
}

void move_older_data_folder() {
  const auto roaming = roaming_app_data();
  if (!roaming) return;
  const auto outcome = migrate_data_folder(*roaming);
  if (outcome.kind == DataFolderMove::Kind::Nada) return;
  app_log("nome", "configuracoes do nome antigo: " + move_data_folder_outcome(outcome));
}

StartupOutcome run_startup_steps(std::span<const std::string> args) {
  wait_for_predecessor(args);
  elevation_step(args);
  move_older_data_folder();
  prepare_webview_environment();
  auto settings = settings_load();
  apply_installer_handover(*settings);
  settle_language(*settings, user_ui_langid());
  reconcile_start_with_game(*settings);
  return {std::move(settings), started_with_game(args)};
}
