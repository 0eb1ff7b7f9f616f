// The heading on a real desktop, for test_heading.py.
//
//   heading_probe raw                 prints READY, then "DX <n>" for every
//                                     horizontal raw count the intake passes
//   heading_probe cursor              prints "CURSOR <shown|hidden>" with the
//                                     pointer over the bare desktop, then over
//                                     a window whose pointer is an empty image,
//                                     then back
//   heading_probe move <dx> <n> <hz>  n relative motions of dx made with XTest,
//                                     hz a second; prints DONE
//   heading_probe heading             the heading's threads as the program
//                                     runs them (the game in front is asked of
//                                     the game watch: the test puts the fake
//                                     game there, its pointer hidden), the
//                                     game's turning (0.05 degrees a count)
//                                     reported as a fix every 50 ms through
//                                     the position tracking's interface, and a
//                                     page of the shell that prints every
//                                     "giro-yaw" it hears; prints "FIX
//                                     <heading>" and "PAGE <payload>" lines
//
// The heading starts uncalibrated: it learns from the fixes, as in the game.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "core/flags.hpp"
#include "live/game/game_focus.hpp"
#include "live/heading/cursor_probe.hpp"
#include "live/heading/giro_calibration.hpp"
#include "live/heading/giro_model.hpp"
#include "live/heading/giro_threads.hpp"
#include "live/heading/raw_mouse.hpp"
#include "shell/gtk_shell.hpp"

namespace {

std::mutex out_lock;
void say(const std::string& line) {
  std::lock_guard guard(out_lock);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int raw_mode() {
  const auto end = run_raw_mouse(
      nullptr, 0, [] { say("READY"); }, [](std::int64_t dx, double) { say("DX " + std::to_string(dx)); });
  say(end == RawMouseEnd::no_display ? "NO DISPLAY" : "NO XINPUT");
  return 1;
}

int move_mode(int dx, int count, int per_second) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const auto step = std::chrono::nanoseconds(1'000'000'000 / per_second);
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    XTestFakeRelativeMotionEvent(display, dx, 0, CurrentTime);
    XFlush(display);
    next += step;
    std::this_thread::sleep_until(next);
  }
  XSync(display, False);
  XCloseDisplay(display);
  say("DONE");
  return 0;
}

const char* visibility_name(CursorVisibility v) {
  return v == CursorVisibility::shown ? "shown" : v == CursorVisibility::hidden ? "hidden" : "undetermined";
}

int cursor_mode() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 0, 0, 400, 300, 0, 0, 0);
  char nothing = 0;
  const Pixmap blank = XCreateBitmapFromData(display, window, &nothing, 1, 1);
  XColor black{};
  XDefineCursor(display, window, XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0));
  XMapRaised(display, window);
  XSync(display, False);
  const auto at = [&](Window where, int x, int y) {
    XWarpPointer(display, None, where, 0, 0, 0, 0, x, y);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server tells the probe
    say(std::string("CURSOR ") + visibility_name(cursor_shown()));
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  at(root, 1900, 1070);
  at(window, 200, 150);
  at(window, 200, 150);  // unchanged: answered without asking the server again
  at(root, 1900, 1070);
  XCloseDisplay(display);
  return 0;
}

const char* page_html =
    "<!doctype html><meta charset=\"utf-8\"><title>heading</title><script>"
    "window.skarvel.listen('giro-yaw:minimap',(p)=>window.skarvel.emit('probe',JSON.stringify(p)))"
    ".ready.then(()=>window.skarvel.emit('probe','READY'));</script>";

int heading_mode(int argc, char** argv) {
  // The heading as the set-up makes it: uncalibrated, clock started, the
  // minimap switched on so its copies of "giro-yaw" go out.
  live::reset_giro_state(GiroCalibration{});
  live::start_giro_clock();
  OVERLAY_SHOWN[0] = true;

  shell::ShellConfig config;
  config.application_id = "com.skarvel.headingprobe";
  config.product_name = "heading";
  config.serve_page = [](std::string_view) {
    shell::SchemeAnswer a;
    a.content_type = "text/html";
    a.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}};
    a.body = page_html;
    return a;
  };
  config.builtin_access = [](std::string_view, std::string_view, bool local) { return local; };
  config.page_console = true;
  shell::GtkShell* running = nullptr;
  config.on_ready = [&running] {
    shell::GtkShell& s = *running;
    shell::WindowOptions o;
    o.url = "zorb://localhost/page";
    o.title = "heading-page";
    o.x = 0;
    o.y = 0;
    o.width = 200;
    o.height = 100;
    o.decorations = false;
    o.focus = o.focusable = false;
    o.popup = true;
    s.create_window("minimap", o);  // the router addresses the minimap's copy to it

    std::thread(live::giro_raw_mouse_loop_entry).detach();
    std::thread([&s] { live::giro_heading_loop_entry(s, [] { return live::game_in_foreground(); }); }).detach();

    // The game: its own raw count, its heading 0.05 degrees a count from 90,
    // a fix every 50 ms from a standing player.
    static std::atomic<std::int64_t> game_count{0};
    std::thread([] { run_raw_mouse(nullptr, 0, {}, [](std::int64_t dx, double) { game_count += dx; }); }).detach();
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double heading = wrap_degrees(90 + 0.05 * static_cast<double>(game_count.load()));
        giro_feed_fix(heading, 1000, 2000, 30);
        char line[64];
        std::snprintf(line, sizeof line, "FIX %.4f", heading);
        say(line);
        // What the model has learned so far, for a failing test's message.
        static int n = 0;
        if (++n % 10 != 0) continue;
        auto lock = lock_giro_state();
        if (const GiroState* state = lock.state()) {
          char learned[160];
          std::snprintf(learned, sizeof learned, "STATE k %.5f l %.0f calibrated %d windows %u consistency %.2f mouselook %d records %zu",
                        state->k, state->l, state->standing_calibrated, state->window_count, state->consistency,
                        MOUSELOOK_ACTIVE.load(), state->records.size());
          say(learned);
        }
      }
    }).detach();
  };
  shell::GtkShell probe(std::move(config));
  running = &probe;
  probe.listen("probe", [](const Json& text) { say("PAGE " + (text.is_string() ? text.get<std::string>() : "?")); });
  std::vector<std::string> args(argv, argv + argc);
  const auto ended = probe.run(args);
  return ended ? *ended : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "raw") return raw_mode();
  if (mode == "cursor") return cursor_mode();
  if (mode == "move" && argc == 5) return move_mode(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  if (mode == "heading") return heading_mode(1, argv);
  std::fprintf(stderr, "usage: heading_probe raw | move <dx> <count> <per-second> | heading\n");
  return 2;
}
