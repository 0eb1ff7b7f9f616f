#pragma once
// The event module: a page listens to events and emits them.

#include <optional>
#include <string_view>

#include "shell/shell.hpp"

namespace shell::builtins {

struct Context;

class EventHost {
 public:
  virtual ~EventHost() = default;
  // The page of `window` hears `event` from now on (on) or no longer (off).
  virtual void page_listens(std::string_view window, std::string_view event, bool on) = 0;
  // To every page and the program's listeners, or to one window's page.
  virtual void emit(std::optional<std::string_view> target, std::string_view event, const Json& payload) = 0;
};

// event:listen, event:unlisten, event:emit, event:emit_to.
CommandResult call_event(Context& ctx, std::string_view name, const Json& args);

}  // namespace shell::builtins
