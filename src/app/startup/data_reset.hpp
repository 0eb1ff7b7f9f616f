#pragma once
// Wiping what the program keeps about the user: `limpar_dados` resets every
// piece of data and restarts; `desinstalar` resets, leaves the marker
// `apagar-tudo` for the uninstaller, starts the uninstaller beside the
// program and exits. Both rest on `reset_all_data`.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.hpp"
#include "shell/shell.hpp"

namespace fs = std::filesystem;

inline constexpr const char* uninstaller_program_name = "uninstall";
inline constexpr const char* uninstall_marker_file = "apagar-tudo";

// What the reset reaches beyond the settings, the log and the autostart
// entry. An empty function is skipped.
struct DataResetContext {
  AppState& state;
  // Sets the network source's flags `ligado`, `ajudante` and `jogo` to false.
  std::function<void()> clear_network_flags;
  // Switches diagnostics off, deletes the queue and asks to forget the id.
  std::function<void()> diag_forget;
  // Clears the main window's web-view data (cookies, storage, cache) and
  // calls back exactly once, with true only when the clear completed. Empty
  // when there is no main window.
  std::function<void(std::function<void(bool cleared)>)> clear_web_data;
  // The delayed restart (1.2 s) and exit (600 ms), each on its own thread.
  std::function<void()> restart_after_reset;
  std::function<void()> exit_after_uninstall;
  // Where the uninstaller lies; the running program's folder when empty.
  std::optional<fs::path> program_folder;
  // Runs blocking work (waiting for the uninstaller) off the main thread, and
  // hands its outcome back to the main thread; each runs the work at once
  // when empty.
  std::function<void(std::function<void()>)> run_in_background;
  std::function<void(std::function<void()>)> run_on_main;
};

using ResetList = std::vector<std::string>;

// The reset, in order: network flags, settings (defaults in memory,
// settings.json deleted, nothing written), the autostart entry, the last
// position payload, "configuracoes"; diagnostics, the log folder, the
// legacy logs, "logs"; the web-view data, "navegador interno" once its clear
// has completed. `done` gets the list, on the thread that finished last.
void reset_all_data(const DataResetContext& context, std::function<void(ResetList)> done);

// Replies {ok: true, feito: [...]}; the program restarts 1.2 s later.
void limpar_dados(const DataResetContext& context, shell::Respond respond);

// Leaves the marker, runs the uninstaller and waits for its verdict before
// anything is deleted. It removed the installation (exit 0): the reset,
// {ok: true} and an exit 600 ms later. Otherwise nothing is deleted, the
// marker goes, the program keeps running, and the reply is {ok: false, erro:}
// "erro 1223" when its rights prompt was declined or could not be shown
// (126, 127), "erro <status>" for another failure, "erro <errno>" when it
// could not be started. {ok: false, erro: "nao_instalado"} with nothing
// changed when there is no uninstaller.
void desinstalar(const DataResetContext& context, shell::Respond respond);

// The reply's error code for the uninstaller's exit status (or a negative
// errno when it could not be started); nothing for success.
std::optional<long> uninstaller_error_code(int status);
