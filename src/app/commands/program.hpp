#pragma once
// The command surface of the running program: the live and gate services it
// calls and the program functions the bodies reach, put together once.

#include <memory>
#include <string>
#include <vector>

#include "app/commands/context.hpp"

namespace commands {

struct ProgramCommands {
  std::unique_ptr<live::Services> live;
  std::unique_ptr<gate::Services> gate;
  std::shared_ptr<Context> context;
};

// `args` are the program's own arguments (its path first), which a relaunch
// for capture rights passes on.
std::unique_ptr<ProgramCommands> make_program_commands(shell::Shell& shell, AppState& state,
                                                       std::vector<std::string> args);

}  // namespace commands
