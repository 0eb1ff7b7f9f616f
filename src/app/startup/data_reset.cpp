#include "app/startup/data_reset.hpp"

#include <sys/stat.h>

#include <memory>
#include <system_error>

#include "core/log.hpp"
#include "core/settings.hpp"
#include "app/startup/auto_game.hpp"
#include "common/file_io.hpp"
#include "platform/process.hpp"

namespace {

std::optional<fs::path> program_folder(const DataResetContext& context) {
  if (context.program_folder) return context.program_folder;
  const auto exe = current_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

void write_uninstall_marker(const SettingsStore& store) {
  const fs::path folder = store.path().parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  write_file(folder / uninstall_marker_file, "1");
}

}  // namespace

void reset_all_data(const DataResetContext& context, std::function<void(ResetList)> done) {
  if (context.clear_network_flags) context.clear_network_flags();
  settings_reset(*context.state.settings);
  write_run_entry(false);
  context.state.last_coord.clear();
  ResetList list{"configuracoes"};

  if (context.diag_forget) context.diag_forget();
  if (const auto logs = log_dir()) {
    std::error_code ec;
    fs::remove_all(*logs, ec);  // never follows links out of the folder
  }
  remove_legacy_logs();
  list.emplace_back("logs");

  if (!context.clear_web_data) {
    done(std::move(list));
    return;
  }
  context.clear_web_data([list = std::move(list), done = std::move(done)](bool cleared) mutable {
    if (cleared) list.emplace_back("navegador interno");
    done(std::move(list));
  });
}

void limpar_dados(const DataResetContext& context, shell::Respond respond) {
  reset_all_data(context, [restart = context.restart_after_reset, respond = std::move(respond)](ResetList list) {
    if (restart) restart();
    respond(shell::CommandResult::reply(Json{{"ok", true}, {"feito", list}}));
  });
}

void desinstalar(const DataResetContext& context, shell::Respond respond) {
  const auto folder = program_folder(context);
  struct stat st{};
  if (!folder || ::stat((*folder / uninstaller_program_name).c_str(), &st) != 0) {
    respond(shell::CommandResult::reply(Json{{"ok", false}, {"erro", "nao_instalado"}}));
    return;
  }
  const fs::path uninstaller = *folder / uninstaller_program_name;
  reset_all_data(context, [settings = context.state.settings, uninstaller, folder = *folder,
                           exit_later = context.exit_after_uninstall,
                           respond = std::move(respond)](ResetList) {
    write_uninstall_marker(*settings);
    const auto started = spawn_detached({uninstaller.native()}, folder);
    if (!started) {
      respond(shell::CommandResult::reply(
          Json{{"ok", false}, {"erro", "erro " + std::to_string(started.error())}}));
      return;
    }
    if (exit_later) exit_later();
    respond(shell::CommandResult::reply(Json{{"ok", true}}));
  });
}
