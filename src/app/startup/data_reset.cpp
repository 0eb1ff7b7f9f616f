/*
 * Carries out the data wipe and the uninstall command. reset_all_data clears state in a fixed
 * order and collects labels in a ResetList. It hands the list to `done` either directly or from
 * the web-data callback. limpar_dados wraps it as a shell command. desinstalar first runs the
 * uninstaller in the background and waits for its exit status; back on the main thread it either
 * removes the marker or runs the reset and schedules the exit.
 */
#include "app/startup/data_reset.hpp"

#include <sys/stat.h>

#include <memory>
#include <system_error>

#include "core/log.hpp"
#include "core/settings.hpp"
#include "app/startup/auto_game.hpp"
#include "common/file_io.hpp"
#include "platform/elevation.hpp"
#include "platform/process.hpp"

namespace {

// A folder set in the context wins; otherwise the running executable's parent is used, and nothing
// when that path cannot be read.
std::optional<fs::path> program_folder(const DataResetContext& context) {
  if (context.program_folder) return context.program_folder;
  const auto exe = current_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

// The marker goes beside settings.json; the folder is created first because it may not exist.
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

  // Without a web-data clearer, `done` runs here, synchronously, with the two labels.
  if (!context.clear_web_data) {
    done(std::move(list));
    return;
  }
  // The list and `done` move into the callback so they outlive this call; `done` then runs on
  // whatever thread the clearer calls back on.
  context.clear_web_data([list = std::move(list), done = std::move(done)](bool cleared) mutable {
    if (cleared) list.emplace_back("navegador interno");
    done(std::move(list));
  });
}

void limpar_dados(const DataResetContext& context, shell::Respond respond) {
  // The restart function is copied out of the context, so the callback does not depend on the
  // context still being alive.
  reset_all_data(context, [restart = context.restart_after_reset, respond = std::move(respond)](ResetList list) {
    if (restart) restart();
    respond(shell::CommandResult::reply(Json{{"ok", true}, {"feito", list}}));
  });
}

// Examples: 0 gives nothing, -2 (start failed with errno 2) gives 2, 126 gives
// elevation_refused_code, and 3 gives 3.
std::optional<long> uninstaller_error_code(int status) {
  if (status == 0) return std::nullopt;
  if (status < 0) return -static_cast<long>(status);
  // pkexec: 126 when the user declined, 127 when no agent could ask.
  if (status == 126 || status == 127) return elevation_refused_code;
  return status;
}

void desinstalar(const DataResetContext& context, shell::Respond respond) {
  const auto folder = program_folder(context);
  struct stat st{};
  // The uninstaller only has to exist for stat; without it the reply is nao_instalado and no
  // marker is written.
  if (!folder || ::stat((*folder / uninstaller_program_name).c_str(), &st) != 0) {
    respond(shell::CommandResult::reply(Json{{"ok", false}, {"erro", "nao_instalado"}}));
    return;
  }
  // The marker tells the uninstaller to take the user's data too; it only
  // acts on it once the installation itself is gone.
  write_uninstall_marker(*context.state.settings);
  // Empty runners fall back to running the work inline, so without them this call blocks until the
  // uninstaller exits.
  const auto in_background = context.run_in_background ? context.run_in_background
                                                        : [](std::function<void()> work) { work(); };
  const auto on_main = context.run_on_main ? context.run_on_main : [](std::function<void()> work) { work(); };
  in_background([context, folder = *folder, on_main, respond = std::move(respond)]() mutable {
    const int status = run_and_wait({(folder / uninstaller_program_name).native()}, folder);
    // The status is handed to the main thread, so the marker removal, the reset and the reply all
    // happen there.
    on_main([context, status, respond = std::move(respond)]() mutable {
      if (const auto code = uninstaller_error_code(status)) {
        // Declined or failed: the user's data stays, and so does the program.
        std::error_code ec;
        // Failure to remove the marker is ignored.
        fs::remove(context.state.settings->path().parent_path() / uninstall_marker_file, ec);
        respond(shell::CommandResult::reply(Json{{"ok", false}, {"erro", "erro " + std::to_string(*code)}}));
        return;
      }
      // The reset runs only after a successful uninstall; its list is dropped and the reply is
      // just ok: true.
      reset_all_data(context, [exit_later = context.exit_after_uninstall, respond = std::move(respond)](ResetList) {
        if (exit_later) exit_later();
        respond(shell::CommandResult::reply(Json{{"ok", true}}));
      });
    });
  });
}
