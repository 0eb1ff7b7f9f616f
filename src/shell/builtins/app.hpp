#pragma once
// The application module: who the program is and what its shell offers.

#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace shell::builtins {

struct Context;

struct AppFacts {
  std::string name, version, identifier;
};

// app:name, app:version, app:identifier, app:shell_version, app:bundle_type,
// app:supports_multiple_windows, app:register_listener, app:remove_listener.
CommandResult call_app(Context& ctx, std::string_view name, const Json& args);

}  // namespace shell::builtins
