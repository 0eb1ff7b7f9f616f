#pragma once
// Assembling the shell from the program's handlers and running it.

#include <memory>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "shell/shell.hpp"

// Builds the shell, registers the page scheme, single instance, shared state,
// the setup hook, the window-event handler and the command handler, and runs
// the loop on this thread. When the loop ends, the process ends with its exit
// code (the background threads are never joined); a failure to start ends the
// process at once.
[[noreturn]] void run_app(std::shared_ptr<SettingsStore> settings, bool started_with_game,
                          std::vector<std::string> args);

// The answer of a second start of the program.
void on_second_instance(shell::Shell& shell);

// A start that found no session bus: true (this start ends with 0) when
// another instance holds the instance lock, after asking it through the
// program's own socket to show its window.
bool hand_over_without_bus();
