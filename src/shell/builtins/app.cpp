#include "shell/builtins/app.hpp"

#include <limits>

#include "shell/builtins/args.hpp"
#include "shell/builtins/builtins.hpp"
#include "shell/page_rules.hpp"

namespace shell::builtins {

namespace {

// A page's registration for an application event. The shell raises none of
// its own on this desktop, so a registration is kept until removed and
// nothing fires.
struct AppListener : Resource {
  std::string event;
};

}  // namespace

CommandResult call_app(Context& ctx, std::string_view name, const Json& args) {
  if (name == "name") return CommandResult::reply(ctx.app.name);
  if (name == "version") return CommandResult::reply(ctx.app.version);
  if (name == "identifier") return CommandResult::reply(ctx.app.identifier);
  // The shell is the program's own and ships with it.
  if (name == "shell_version") return CommandResult::reply(ctx.app.version);
  // Installed as plain files: no package format of its own.
  if (name == "bundle_type") return CommandResult::reply(nullptr);
  if (name == "supports_multiple_windows") return CommandResult::reply(true);
  if (name == "register_listener") {
    const auto event = text_arg(args, "event");
    if (!event) return CommandResult::reject(event.error());
    if (!valid_event_name(*event)) return CommandResult::reject("invalid event name");
    auto listener = std::make_unique<AppListener>();
    listener->event = *event;
    return added(ctx.resources.add(ctx.window, std::move(listener)));
  }
  if (name == "remove_listener") {
    const auto rid = int_arg(args, "rid", 1, std::numeric_limits<Rid>::max());
    if (!rid) return CommandResult::reject(rid.error());
    if (!ctx.resources.get<AppListener>(ctx.window, static_cast<Rid>(*rid))) return CommandResult::reply(false);
    return CommandResult::reply(ctx.builtins.close(ctx.window, static_cast<Rid>(*rid)));
  }
  return CommandResult::reject(no_such_command("app:" + std::string(name)));
}

}  // namespace shell::builtins
