/*
 * Checks an event command's name and arguments and hands listening, unlistening and emitting to
 * the EventHost.
 */
#include "shell/builtins/event.hpp"

#include "shell/builtins/args.hpp"
#include "shell/builtins/builtins.hpp"
#include "shell/page_rules.hpp"

namespace shell::builtins {

CommandResult call_event(Context& ctx, std::string_view name, const Json& args) {
  // The name is checked before any argument, so an unknown command is refused as such even when
  // its arguments are bad.
  if (name != "listen" && name != "unlisten" && name != "emit" && name != "emit_to") {
    return CommandResult::reject(no_such_command("event:" + std::string(name)));
  }
  const auto event = text_arg(args, "event");
  if (!event) return CommandResult::reject(event.error());
  if (!valid_event_name(*event)) return CommandResult::reject("invalid event name");
  if (name == "listen" || name == "unlisten") {
    ctx.host.page_listens(ctx.window, *event, name == "listen");
    return CommandResult::reply(nullptr);
  }
  // An absent payload is sent as null; emit goes to every page, emit_to to one window label, which
  // must not be empty.
  const Json payload = args.is_object() && args.contains("payload") ? args["payload"] : Json();
  if (name == "emit") {
    ctx.host.emit(std::nullopt, *event, payload);
    return CommandResult::reply(nullptr);
  }
  const auto target = text_arg(args, "target");
  if (!target) return CommandResult::reject(target.error());
  if (target->empty()) return CommandResult::reject(invalid("target", "a window label"));
  ctx.host.emit(*target, *event, payload);
  return CommandResult::reply(nullptr);
}

}  // namespace shell::builtins
