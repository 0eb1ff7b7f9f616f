#include "app/startup/startup.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/lang.hpp"
#include "core/log.hpp"
#include "app/startup/args.hpp"
#include "app/startup/auto_game.hpp"
#include "app/startup/data_folder.hpp"
#include "app/startup/installer_handover.hpp"
#include "app/startup/instance_claim.hpp"
#include "app/startup/predecessor_wait.hpp"
#include "app/startup/webview_env.hpp"
#include "common/text.hpp"
#include "gate/update/inherited_handover.hpp"
#include "gate/update/unfinished_handover.hpp"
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
                              [] { return take_instance_lock(); }, inherited_handover_folder().has_value()});
}

void settle_unfinished_update(std::span<const std::string> args) {
  const auto program = current_executable();
  if (!program) return;
  SettleScope scope;
  scope.installation = program->parent_path();
  scope.program_name = program->filename().string();
  scope.parents = staging_parents(scope.installation, app_identifier_dir());
  if (const auto own = inherited_handover_folder()) scope.skip = *own;
  const auto outcome = settle_unfinished_handovers(scope);
  for (const auto& note : outcome.notes) app_log("portao", note);
  if (!outcome.put_back) return;
  // This program is the version that never confirmed; the one back in
  // place starts instead, with the same arguments.
  std::vector<std::string> argv(args.begin(), args.end());
  if (argv.empty()) argv.push_back(program->filename().string());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  const fs::path restored = scope.installation / program->filename();
  std::fflush(nullptr);
  ::execv(restored.c_str(), raw.data());
  app_log("portao", "a versao anterior nao iniciou: " + restored.string());
}

void elevation_step(std::span<const std::string> args) {
  // A predecessor may have handed the instance over already (wait_for_predecessor).
  if (is_elevated()) {
    (void)claim_this_instance(args);
    return;
  }
  // A new version on trial must reach its set-up in this very process: a
  // relaunch would end it first and count as a failed update. It asks for
  // capture rights at its next start instead.
  if (inherited_handover_folder()) {
    (void)claim_this_instance(args);
    return;
  }
  const bool sem_admin = zor_sem_admin_set();
  const bool other_instance = claim_this_instance(args) == InstanceClaim::elsewhere;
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
  settle_unfinished_update(args);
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
