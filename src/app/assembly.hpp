#pragma once
// Assembling the shell from the program's handlers and running it.

#include <memory>
#include <string>
#include <vector>

#include "app/settings.hpp"
#include "shell/shell.hpp"

// Builds the shell, registers the page scheme, single instance, shared state,
// the setup hook, the window-event handler and the command handler, and runs
// the loop on this thread. Returns only for an orderly end, with its exit
// code; a failure to start ends the process at once.
int run_app(std::shared_ptr<SettingsStore> settings, bool started_with_game, std::vector<std::string> args);

// The answer of a second start of the program.
void on_second_instance(shell::Shell& shell);
