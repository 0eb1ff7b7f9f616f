#pragma once
// The pages' 51 commands: exact name match, parameters taken by key and
// kind before any body runs, one answer per call.

#include <array>
#include <memory>
#include <string_view>

#include "app/commands/context.hpp"
#include "shell/shell.hpp"

namespace commands {

// Every command name, in table order.
extern const std::array<std::string_view, 51> command_names;

// Runs one page invocation on the calling (main) thread. False only when the
// name is not one of the 51; then `respond` has not been called.
bool dispatch_command(Context& context, const shell::Invocation& invocation, const shell::Respond& respond);

// The shell's command handler: dispatch_command, with names outside the
// table rejected as unknown.
shell::CommandHandler make_command_handler(std::shared_ptr<Context> context);

}  // namespace commands
