/*
 * Answers the webview commands from the host: a list of every window label, given both as label
 * and as windowLabel, toggling the calling window's devtools, and that window's position and size.
 * The arguments are never read.
 */
#include "shell/builtins/webview.hpp"

#include "shell/builtins/builtins.hpp"

namespace shell::builtins {

CommandResult call_webview(Context& ctx, std::string_view name, const Json&) {
  if (name == "list") {
    Json list = Json::array();
    for (const auto& label : ctx.host.window_labels()) list.push_back({{"label", label}, {"windowLabel", label}});
    return CommandResult::reply(std::move(list));
  }
  if (name == "toggle_devtools") {
    ctx.host.toggle_devtools(ctx.window);
    return CommandResult::reply(nullptr);
  }
  if (name != "position" && name != "size") {
    return CommandResult::reject(no_such_command("webview:" + std::string(name)));
  }
  // position and size both read one lookup for the calling window and are refused when the host
  // has none for it.
  const auto facts = ctx.host.view_facts(ctx.window);
  if (!facts) return CommandResult::reject("web view " + std::string(ctx.window) + " not found");
  if (name == "position") return CommandResult::reply({{"x", facts->position.x}, {"y", facts->position.y}});
  return CommandResult::reply({{"width", facts->size.width}, {"height", facts->size.height}});
}

}  // namespace shell::builtins
