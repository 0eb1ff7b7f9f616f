#pragma once
// The program's network source put together: the real helper, socket,
// token, log, routing and application state behind the start and the
// reading thread.

#include <filesystem>
#include <optional>

#include "core/app_state.hpp"
#include "shell/shell.hpp"

namespace live {

// The body of the set-up's second thread: after 800 ms starts the capture
// helper (looked for beside the program, then in `resource_dir`) and the
// reading thread, or records why not.
void start_program_network_source(shell::Shell& shell, AppState& state,
                                  std::optional<std::filesystem::path> resource_dir);

// The data reset: `ligado`, `ajudante` and `jogo` cleared (`negado` kept); the
// reading thread ends within one receive turn.
void clear_program_network_flags();

}  // namespace live
