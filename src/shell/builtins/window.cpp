/*
 * Answers the page's window-module commands by name: title-bar actions, the list of windows,
 * pointer and monitor queries, and facts about the calling window. call_window tries the action
 * table first and hands a match to the host. It then answers the queries that need no window, and
 * only after those fetches one WindowFacts snapshot, rejecting the call if the window is gone, and
 * reads every remaining answer from it. monitor_of and monitor_at return an index into the vector
 * they were given, so monitor_reply must be handed that same vector; a missing index becomes JSON
 * null.
 */
#include "shell/builtins/window.hpp"

#include <algorithm>
#include <cmath>

#include "shell/builtins/args.hpp"
#include "shell/builtins/builtins.hpp"

namespace shell::builtins {

namespace {

Json position_json(Point p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json size_json(Extent e) { return Json{{"width", e.width}, {"height", e.height}}; }

Json monitor_json(const MonitorFacts& m) {
  return Json{{"name", m.name}, {"position", position_json(m.position)}, {"size", size_json(m.size)},
              {"scaleFactor", m.scale}};
}

Json monitor_reply(const std::vector<MonitorFacts>& monitors, std::optional<std::size_t> index) {
  return index ? monitor_json(monitors[*index]) : Json();
}

// Length of the intersection of the half-open spans [a, a+a_len) and [b, b+b_len), computed in
// long long so that a start plus a length cannot overflow int. Disjoint spans give 0. Example:
// a=100, a_len=50, b=120, b_len=100 gives from=120, to=min(150,220)=150, so 30.
long long overlap(int a, int a_len, int b, int b_len) {
  const long long from = std::max<long long>(a, b);
  const long long to = std::min<long long>(static_cast<long long>(a) + a_len, static_cast<long long>(b) + b_len);
  return std::max(0LL, to - from);
}

struct Action {
  std::string_view name;
  WindowAction action;
};
constexpr Action actions[] = {
    {"close", WindowAction::close},         {"hide", WindowAction::hide},
    {"show", WindowAction::show},           {"minimize", WindowAction::minimize},
    {"set_focus", WindowAction::set_focus}, {"start_dragging", WindowAction::start_dragging},
    {"toggle_maximize", WindowAction::toggle_maximize},
};

}  // namespace

// The overlap area is the product of the two axis overlaps. The strict comparison keeps the first
// monitor on a tie, and since best_area starts at 0, a rectangle touching no monitor (or an empty
// list) gives nullopt. Example: a 400x300 window at (1800,0) overlaps a 1920-wide monitor at x=0
// by 120*300=36000 and one at x=1920 by 280*300=84000, so the second wins.
std::optional<std::size_t> monitor_of(const std::vector<MonitorFacts>& monitors, Point position, Extent size) {
  std::optional<std::size_t> best;
  long long best_area = 0;
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    const long long area = overlap(position.x, size.width, m.position.x, m.size.width) *
                           overlap(position.y, size.height, m.position.y, m.size.height);
    if (area > best_area) {
      best = i;
      best_area = area;
    }
  }
  return best;
}

// Edges are half-open, so a point on a shared border belongs to the right or lower monitor.
// Example: (1920,10) is outside a 1920-wide monitor at x=0 and inside one starting at x=1920.
// Where monitors overlap, the first in the list wins.
std::optional<std::size_t> monitor_at(const std::vector<MonitorFacts>& monitors, Point point) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    if (point.x >= m.position.x && point.y >= m.position.y &&
        static_cast<long long>(point.x) < static_cast<long long>(m.position.x) + m.size.width &&
        static_cast<long long>(point.y) < static_cast<long long>(m.position.y) + m.size.height) {
      return i;
    }
  }
  return std::nullopt;
}

CommandResult call_window(Context& ctx, std::string_view name, const Json& args) {
  // Action names return before any facts are read, so they never fail for an unknown window; the
  // host ignores a label it does not have.
  for (const auto& a : actions) {
    if (a.name == name) {
      ctx.host.window_action(ctx.window, a.action);
      return CommandResult::reply(nullptr);
    }
  }
  if (name == "list") {
    Json list = Json::array();
    for (const auto& label : ctx.host.window_labels()) list.push_back(label);
    return CommandResult::reply(std::move(list));
  }
  if (name == "cursor_position") return CommandResult::reply(position_json(ctx.host.cursor_position()));
  if (name == "available_monitors") {
    Json list = Json::array();
    for (const auto& m : ctx.host.monitors()) list.push_back(monitor_json(m));
    return CommandResult::reply(std::move(list));
  }
  if (name == "primary_monitor") {
    const auto monitors = ctx.host.monitors();
    auto it = std::ranges::find_if(monitors, &MonitorFacts::primary);
    // With no monitor flagged primary, the first one stands in; an empty list answers null.
    if (it == monitors.end() && !monitors.empty()) it = monitors.begin();
    return CommandResult::reply(it == monitors.end() ? Json() : monitor_json(*it));
  }
  if (name == "monitor_from_point") {
    const auto x = number_arg(args, "x");
    if (!x) return CommandResult::reject(x.error());
    const auto y = number_arg(args, "y");
    if (!y) return CommandResult::reject(y.error());
    // Keeps the floored values within int range before the casts below; points farther out answer
    // null, like a point on no monitor.
    if (std::abs(*x) > 1e9 || std::abs(*y) > 1e9) return CommandResult::reply(nullptr);
    const auto monitors = ctx.host.monitors();
    return CommandResult::reply(
        monitor_reply(monitors, monitor_at(monitors, {static_cast<int>(std::floor(*x)), static_cast<int>(std::floor(*y))})));
  }
  // Identities the window has on other systems only.
  if (name == "activity_name" || name == "scene_identifier") return CommandResult::reply(nullptr);

  // Every query above works without this lookup, so they still answer when ctx.window names no
  // window.
  const auto facts = ctx.host.window_facts(ctx.window);
  if (!facts) return CommandResult::reject("window " + std::string(ctx.window) + " not found");
  const WindowFacts& f = *facts;
  if (name == "internal_toggle_maximize") {
    // Only a window the user could maximise himself.
    if (f.resizable) ctx.host.window_action(ctx.window, WindowAction::toggle_maximize);
    return CommandResult::reply(nullptr);
  }
  if (name == "current_monitor") {
    const auto monitors = ctx.host.monitors();
    return CommandResult::reply(monitor_reply(monitors, monitor_of(monitors, f.outer_position, f.outer_size)));
  }
  if (name == "scale_factor") return CommandResult::reply(f.scale);
  if (name == "inner_position") return CommandResult::reply(position_json(f.inner_position));
  if (name == "outer_position") return CommandResult::reply(position_json(f.outer_position));
  if (name == "inner_size") return CommandResult::reply(size_json(f.inner_size));
  if (name == "outer_size") return CommandResult::reply(size_json(f.outer_size));
  if (name == "title") return CommandResult::reply(f.title);
  if (name == "theme") return CommandResult::reply(f.dark ? "dark" : "light");
  // is_maximizable reports resizable, since WindowFacts has no separate field for it.
  const std::pair<std::string_view, bool> states[] = {
      {"is_fullscreen", f.fullscreen},   {"is_minimized", f.minimized},   {"is_maximized", f.maximized},
      {"is_focused", f.focused},         {"is_decorated", f.decorated},   {"is_resizable", f.resizable},
      {"is_maximizable", f.resizable},   {"is_minimizable", f.minimizable}, {"is_closable", f.closable},
      {"is_visible", f.visible},         {"is_enabled", f.enabled},       {"is_always_on_top", f.always_on_top},
  };
  for (const auto& [query, value] : states) {
    if (query == name) return CommandResult::reply(value);
  }
  // Any name not matched above is rejected under its module-qualified name.
  return CommandResult::reject(no_such_command("window:" + std::string(name)));
}

}  // namespace shell::builtins
