#include "shell/builtins/builtins.hpp"

namespace shell::builtins {

std::string not_allowed(std::string_view command) { return "command " + std::string(command) + " not allowed"; }

Builtins::Builtins(Host& host, AppFacts app, Access access)
    : host_(host), app_(std::move(app)), access_(std::move(access)) {}

CommandResult Builtins::invoke(std::string_view window, std::string_view command, const Json& args) {
  if (!access_ || !access_(command, window, true)) return CommandResult::reject(not_allowed(command));
  const auto colon = command.find(':');
  const std::string_view module = command.substr(0, colon);
  const std::string_view name = colon == std::string_view::npos ? std::string_view() : command.substr(colon + 1);
  Context ctx{host_, app_, window, resources_, *this};
  if (module == "app") return call_app(ctx, name, args);
  if (module == "event") return call_event(ctx, name, args);
  if (module == "window") return call_window(ctx, name, args);
  if (module == "webview") return call_webview(ctx, name, args);
  if (module == "path") return call_path(ctx, name, args);
  if (module == "image") return call_image(ctx, name, args);
  if (module == "resources") return call_resources(ctx, name, args);
  return CommandResult::reject(no_such_command(command));
}

bool Builtins::close(std::string_view owner, Rid rid) { return resources_.take(owner, rid) != nullptr; }

void Builtins::page_gone(std::string_view window) { resources_.take_all(window); }

}  // namespace shell::builtins
