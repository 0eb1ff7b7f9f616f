#pragma once
// Assembling the shell from the program's handlers and running it.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/settings.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"

// Builds the shell, registers the page scheme, single instance, shared state,
// the setup hook, the window-event handler and the command handler, and runs
// the loop on this thread. When the loop ends, the process ends with its exit
// code (the background threads are never joined); a failure to start ends the
// process at once.
[[noreturn]] void run_app(std::shared_ptr<SettingsStore> settings, bool started_with_game,
                          std::vector<std::string> args);

// The answer of a second start of the program.
void on_second_instance(shell::Shell& shell);

// Whether this start is the instance (it then serves the instance channel,
// calling `on_show` for each later start), or another program is, which was
// asked through that channel to show its window. The instance lock decides,
// whatever session bus the start reached (instance_claim.hpp).
shell::InstanceRole claim_instance_role(std::span<const std::string> args, std::function<void()> on_show);
