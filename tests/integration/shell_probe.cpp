// A small program on the shell alone, for tests of the window kinds the
// program's overlays use: a managed window underneath, a click-through
// transparent overlay above it and a popup button that takes clicks and is
// dragged by the shell (as the overlays are while arranged). Pages report
// clicks and events by emitting "probe"; the program prints them. Built-in
// commands are granted as the program grants them, to every window but
// "intruder", whose page reports what its calls got through the probe's one
// command of its own, which (as the program's) needs no grant.
//
// With PROBE_SIZES set it builds two fixed-size windows instead, a popup
// shown at once and a managed window built hidden off screen and shown at
// its first size (as the map panel is), and grows and then shrinks each,
// every time once its page reports that it laid out at the size before.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/shell.hpp"
#include "shell/gtk_shell.hpp"

namespace {

std::string page(std::string_view name, std::string_view colour, bool drags = false) {
  return "<!doctype html><meta charset=\"utf-8\"><title>" + std::string(name) +
         "</title><style>html,body{margin:0;height:100%}html{background:" + std::string(colour) +
         "}</style><script>const say=(t)=>window.skarvel.emit('probe',t);"
         "document.addEventListener('mousedown',(e)=>{say('CLICK " + std::string(name) +
         " '+e.clientX+' '+e.clientY);" + (drags ? "setTimeout(()=>window.skarvel.invoke('window:start_dragging'),800);" : "") + "});window.skarvel.listen('tick',(p)=>say('TICK " + std::string(name) +
         " '+JSON.stringify(p))).ready.then(()=>window.skarvel.emit('ready-" + std::string(name) + "',null));</script>";
}

// Reports the size it is laid out at, with its window's name (the query),
// at first and after every change.
constexpr std::string_view sized_page =
    "<!doctype html><meta charset=\"utf-8\"><title>sized</title><style>html,body{margin:0;height:100%}"
    "html{background:#00ff00}</style><script>const say=()=>window.skarvel.emit('probe','SIZE '+"
    "location.search.slice(1)+' '+innerWidth+' '+innerHeight);addEventListener('resize',say);say();</script>";

// The sizes each fixed-size window is given in turn, and how far it got.
const std::vector<std::pair<int, int>> fixed_sizes{{100, 50}, {160, 80}, {60, 30}};
struct Sized {
  std::string label;
  std::size_t reached = 0;
};

// One call of each module; every one must be refused in a window without a grant.
constexpr const char* intruder_page = R"(<!doctype html><meta charset="utf-8"><title>intruder</title><script>
const calls = [['app:version', {}], ['event:emit', {event: 'probe', payload: 'intruder'}],
  ['image:new', {width: 1, height: 1, rgba: [1, 2, 3, 4]}], ['menu:new', {kind: 'menu'}],
  ['path:join', {paths: ['a', 'b']}], ['resources:close', {rid: 1}], ['tray:new', {id: 'intruder'}],
  ['webview:size', {}], ['window:title', {}], ['window:close', {}]];
Promise.all(calls.map(([cmd, args]) => window.skarvel.invoke(cmd, args).then(() => 'answered', (e) => String(e))))
  .then((got) => window.skarvel.invoke('report', {got}));
</script>)";

shell::SchemeAnswer serve(std::string_view path) {
  shell::SchemeAnswer a;
  a.content_type = "text/html";
  a.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}};
  if (path.starts_with("/sized")) a.body = sized_page;
  else if (path == "/under") a.body = page("under", "#ff0000");
  else if (path == "/overlay") a.body = page("overlay", "rgba(0,0,255,0.5)");
  else if (path == "/intruder") a.body = intruder_page;
  else a.body = page("button", "#00ff00", true);
  return a;
}

shell::WindowOptions options(std::string url, double x, double y, double w, double h) {
  shell::WindowOptions o;
  o.url = std::move(url);
  o.title = "probe";
  o.x = x;
  o.y = y;
  o.width = w;
  o.height = h;
  o.decorations = false;
  o.resizable = false;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  shell::ShellConfig config;
  config.application_id = "com.skarvel.probe";
  config.product_name = "probe";
  config.serve_page = serve;
  config.builtin_access = [](std::string_view command, std::string_view label, bool local) {
    const auto& table = config::permitted_builtins;
    return local && label != "intruder" && std::ranges::find(table, command) != table.end();
  };
  config.page_console = true;
  config.command_handler = [](const shell::Invocation& call, shell::Respond respond) {
    if (call.command == "report") {
      std::printf("INTRUDER %s\n", call.args.contains("got") ? call.args["got"].dump().c_str() : "null");
      std::fflush(stdout);
      respond(shell::CommandResult::reply(nullptr));
      return;
    }
    respond(shell::CommandResult::reject(shell::no_such_command(call.command)));
  };
  shell::GtkShell* running = nullptr;
  int ready = 0;
  const bool sizes = std::getenv("PROBE_SIZES") != nullptr;
  std::vector<Sized> sized_windows{{"popup"}, {"managed"}};
  config.on_ready = [&running, sizes] {
    auto& s = *running;
    if (sizes) {
      auto popup = options("zorb://localhost/sized?popup", 600, 100, fixed_sizes[0].first, fixed_sizes[0].second);
      popup.popup = popup.always_on_top = popup.visible = true;
      popup.focus = popup.focusable = false;
      s.create_window("popup", popup);
      // Built at another size, hidden and off screen, then sized, placed and shown.
      auto managed = options("zorb://localhost/sized?managed", -32000, -32000, 300, 200);
      managed.always_on_top = managed.transparent = managed.skip_taskbar = true;
      managed.visible = managed.focus = false;
      s.create_window("managed", managed);
      s.set_webview_visible("managed", false);
      s.set_size("managed", fixed_sizes[0].first, fixed_sizes[0].second);
      s.set_position("managed", 900, 100);
      s.set_webview_visible("managed", true);
      s.show("managed");
      s.focus("managed");
      s.post([&s] {
        for (auto label : {"popup", "managed"}) {
          std::printf("WINDOW %s %llu\n", label, static_cast<unsigned long long>(s.native_handle(label).value_or(0)));
        }
        std::fflush(stdout);
      });
      return;
    }
    s.create_window("under", options("zorb://localhost/under", 100, 100, 400, 300));
    // Out of the way of the clicks and drags below.
    s.create_window("intruder", options("zorb://localhost/intruder", 1850, 1010, 50, 50));
    auto overlay = options("zorb://localhost/overlay", 150, 150, 200, 150);
    overlay.click_through = overlay.transparent = overlay.always_on_top = overlay.skip_taskbar = true;
    overlay.focus = overlay.focusable = false;
    auto button = options("zorb://localhost/button", 600, 100, 100, 50);
    button.popup = button.always_on_top = button.skip_taskbar = true;
    button.focus = button.focusable = false;
    // Built from another thread, as the program's loops do.
    std::thread([&s, overlay, button] {
      std::printf("BUILT overlay %d button %d\n", s.create_window("overlay", overlay), s.create_window("button", button));
      std::fflush(stdout);
    }).detach();
  };
  shell::GtkShell probe(std::move(config));
  running = &probe;
  probe.listen("probe", [&probe, &sized_windows](const Json& text) {
    const std::string said = text.is_string() ? text.get<std::string>() : "?";
    std::printf("PAGE %s\n", said.c_str());
    std::fflush(stdout);
    for (auto& w : sized_windows) {
      if (w.reached + 1 >= fixed_sizes.size()) continue;
      const auto [width, height] = fixed_sizes[w.reached];
      if (said != "SIZE " + w.label + " " + std::to_string(width) + " " + std::to_string(height)) continue;
      ++w.reached;
      probe.set_size(w.label, fixed_sizes[w.reached].first, fixed_sizes[w.reached].second);
    }
  });
  for (auto name : {"ready-under", "ready-overlay", "ready-button"}) {
    probe.listen(name, [&probe, &ready](const Json&) {
      if (++ready < 3) return;
      // Every page listens: one event from a background thread to all, one to a single window.
      std::thread([&probe] {
        probe.emit("tick", Json{{"n", 1}});
        probe.emit_to("button", "tick", Json{{"n", 2}});
        // Live copies: a repeat is spared unless sent on purpose; each page
        // keeps its own last copy.
        probe.emit_text_to("button", "tick", R"({"n":3})", shell::Repeat::skip);
        probe.emit_text_to("button", "tick", R"({"n":3})", shell::Repeat::skip);
        probe.emit_text_to("button", "tick", R"({"n":3})", shell::Repeat::send);
        probe.emit_text_to("button", "tick", R"({"n":4})", shell::Repeat::skip);
        probe.emit_text_to("under", "tick", R"({"n":3})", shell::Repeat::skip);
        for (auto label : {"under", "overlay", "button"}) {
          const auto handle = probe.native_handle(label);
          std::printf("WINDOW %s %llu\n", label, static_cast<unsigned long long>(handle.value_or(0)));
        }
        std::fflush(stdout);
      }).detach();
    });
  }
  std::vector<std::string> args(argv, argv + argc);
  const auto ended = probe.run(args);
  return ended ? *ended : 1;
}
