// The heading's two threads run all the time the program runs: "giro-mouse"
// wakes for every raw mouse event (1000 a second and more while the player
// turns) and "giro-saida" ticks every 8 ms. This measures the CPU time both
// take together while XTest moves the mouse 1000 times a second, the player
// looks around (pointer hidden over a full-screen window) and fixes arrive
// 20 times a second, as a share of one core.
//
// The reference, in the same run and on the same motion: the bare floor of
// such threads, an XInput 2 reader that wakes for every raw event and does
// nothing with it, and an 8 ms sleep loop that does nothing. The heading's
// intake gathers the events of a few milliseconds per wake-up, and while the
// player looks around the heading loop reads them itself at its ticks (the
// mouse thread then sleeps), so it can cost less than that floor.
//
// Needs an X server with XInput 2 and XTest: $DISPLAY, else an Xvfb of its own.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "live/heading/cursor_probe.hpp"
#include "live/heading/giro_calibration.hpp"
#include "live/heading/giro_heading_loop.hpp"
#include "live/heading/giro_output.hpp"
#include "live/heading/raw_mouse.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// An Xvfb of our own when no display is given; stopped at exit.
class OwnDisplay {
 public:
  OwnDisplay() {
    if (std::getenv("DISPLAY")) return;
    for (int n = 90; n < 140; ++n) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) continue;
      const std::string name = ":" + std::to_string(n);
      std::vector<std::string> args{"Xvfb", name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) return;
      for (int i = 0; i < 100 && !std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i) {
        std::this_thread::sleep_for(50ms);
      }
      setenv("DISPLAY", name.c_str(), 1);
      return;
    }
  }
  ~OwnDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = 0;
};

// A full-screen window with an empty pointer, the pointer over it: the
// player looks around, so the heading sends while the mouse moves.
struct GameWindow {
  Display* display = XOpenDisplay(nullptr);
  GameWindow() {
    if (!display) return;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1920, 1080, 0, 0, 0);
    char nothing = 0;
    const Pixmap blank = XCreateBitmapFromData(display, window, &nothing, 1, 1);
    XColor black{};
    XDefineCursor(display, window, XCreatePixmapCursor(display, blank, blank, &black, &black, 0, 0));
    XMapRaised(display, window);
    XWarpPointer(display, None, window, 0, 0, 0, 0, 960, 540);
    XSync(display, False);
  }
  ~GameWindow() {
    if (display) XCloseDisplay(display);
  }
};

// Relative motion 1000 times a second, swaying right and left.
void make_motion(std::stop_token stop) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; !stop.stop_requested(); ++i) {
    XTestFakeRelativeMotionEvent(display, (i / 500) % 2 ? -2 : 2, 0, CurrentTime);
    XFlush(display);
    next += 1ms;
    std::this_thread::sleep_until(next);
  }
  XCloseDisplay(display);
}

long thread_switches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

struct Cpu {
  std::atomic<double> ms{0};
  std::atomic<long> switches{0};  // times the thread was switched out: its wake-ups
};

// Runs `body` on a thread and keeps the CPU time it took.
std::jthread measured(const char* name, Cpu& cpu, std::function<void(std::stop_token)> body) {
  return std::jthread([name, &cpu, body = std::move(body)](std::stop_token stop) {
    pthread_setname_np(pthread_self(), name);
    const double start = thread_cpu_ms();
    const long switches = thread_switches();
    body(stop);
    cpu.ms = thread_cpu_ms() - start;
    cpu.switches = thread_switches() - switches;
  });
}

void BM_HeadingThreadsWhileTheMouseMoves(benchmark::State& state) {
  static OwnDisplay own_display;
  GameWindow game;
  if (!game.display) {
    state.SkipWithError("no X display (set DISPLAY or install Xvfb)");
    return;
  }
  const auto seconds = std::chrono::seconds(state.range(0));

  for (auto _ : state) {
    GiroSlot slot;
    slot.state = make_giro_state(GiroCalibration{0.05, 0, 1, 90, true, false});
    std::atomic<long> events{0}, payloads{0}, bare_events{0};
    Cpu mouse, heading, bare_mouse, bare_ticker;
    // The program hands the intake to the heading loop while it ticks.
    MotionIntake intake;
    const bool hand_over = state.range(2) != 0;
    {
      std::vector<std::jthread> threads;
      // Under test: "giro-mouse" and "giro-saida" as the program runs them.
      threads.push_back(measured("giro-mouse", mouse, [&](std::stop_token stop) {
        run_raw_mouse(
            nullptr, static_cast<double>(state.range(1)), {},
            [&](std::int64_t dx, double time) {
              ++events;
              auto lock = lock_giro_state(slot);
              if (GiroState* s = lock.state()) record_motion(*s, dx, time);
            },
            stop, hand_over ? &intake : nullptr);
      }));
      threads.push_back(measured("giro-saida", heading, [&](std::stop_token stop) {
        CursorProbe cursor;
        HeadingLoopIo io;
        io.game_in_foreground = [] { return true; };
        io.tab_visible = [] { return false; };
        io.cursor_shown = [&cursor] { return cursor.shown(); };
        io.emit = [&](const Json& payload, bool) {
          benchmark::DoNotOptimize(json_text(payload));  // the router serialises each copy once
          ++payloads;
        };
        HeadingLoop loop(std::move(io), slot);
        if (hand_over) intake.take();
        while (!stop.stop_requested()) {
          std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(heading_tick_ms));
          if (hand_over) intake.read_queued();
          loop.tick(giro_clock_ms());
        }
        if (hand_over) intake.release();
      }));
      // The reference: the same waits doing nothing.
      threads.push_back(measured("ref-mouse", bare_mouse, [&](std::stop_token stop) {
        run_raw_mouse(nullptr, 0, {}, [&](std::int64_t, double) { ++bare_events; }, stop);
      }));
      threads.push_back(measured("ref-ticker", bare_ticker, [](std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(8));
      }));
      // The game's fixes, on the reading thread (not measured).
      threads.emplace_back([&](std::stop_token stop) {
        for (double h = 0; !stop.stop_requested(); h += 0.5) {
          std::this_thread::sleep_for(50ms);
          auto lock = lock_giro_state(slot);
          if (GiroState* s = lock.state()) {
            feed_fix(*s, giro_clock_ms(), MOUSELOOK_ACTIVE.load(), std::fmod(h, 360.0), 1, 2, 3);
          }
        }
      });
      std::this_thread::sleep_for(300ms);  // every reader registered
      std::jthread motion(make_motion);
      std::this_thread::sleep_for(seconds);
      motion.request_stop();
    }  // stops and joins every thread
    const double wall_ms = std::chrono::duration<double, std::milli>(seconds).count();
    state.counters["heading_cpu_pct"] = 100 * (mouse.ms + heading.ms) / wall_ms;
    state.counters["mouse_cpu_pct"] = 100 * mouse.ms / wall_ms;
    state.counters["saida_cpu_pct"] = 100 * heading.ms / wall_ms;
    state.counters["reference_cpu_pct"] = 100 * (bare_mouse.ms + bare_ticker.ms) / wall_ms;
    state.counters["reference_mouse_cpu_pct"] = 100 * bare_mouse.ms / wall_ms;
    state.counters["reference_ticker_cpu_pct"] = 100 * bare_ticker.ms / wall_ms;
    const double seconds_run = wall_ms / 1000;
    state.counters["mouse_wakeups_per_s"] = static_cast<double>(mouse.switches) / seconds_run;
    state.counters["reference_mouse_wakeups_per_s"] = static_cast<double>(bare_mouse.switches) / seconds_run;
    state.counters["events_per_s"] = static_cast<double>(events) / (wall_ms / 1000);
    state.counters["reference_events_per_s"] = static_cast<double>(bare_events) / (wall_ms / 1000);
    state.counters["payloads_per_s"] = static_cast<double>(payloads) / (wall_ms / 1000);
  }
  MOUSELOOK_ACTIVE = false;
}
// The pure work of one motion and of one output tick, on a full 20 s history
// of motion at 1 kHz, without any X server.
GiroState busy_state() {
  GiroState s = make_giro_state(GiroCalibration{0.05, 0, 1, 90, true, false});
  for (int i = 0; i < 20'000; ++i) record_motion(s, (i / 500) % 2 ? -2 : 2, i);
  s.fix = GiroFix{19'990, 90, 1, 2, 3};
  s.reference_valid = true;
  return s;
}

void BM_RecordMotion(benchmark::State& state) {
  GiroState s = busy_state();
  double now = 20'000;
  for (auto _ : state) record_motion(s, 2, now += 1);
  state.counters["samples"] = static_cast<double>(s.samples.size());
}
BENCHMARK(BM_RecordMotion);

void BM_OutputTickWithPayload(benchmark::State& state) {
  GiroState s = busy_state();
  double now = 20'000;
  for (auto _ : state) {
    record_motion(s, 2, now += 8);  // the mouse keeps turning: an output every tick
    const auto output = giro_output_tick(s, now, true);
    if (output) benchmark::DoNotOptimize(json_text(giro_yaw_json(*output, now)));
  }
}
BENCHMARK(BM_OutputTickWithPayload);

// One close fix with the record list full: the record's 124 lookups, the
// standing fit over 31 delays and the moving fit over 93 (the moving records
// are half of them). This runs on the reading thread under the heading lock,
// so it is also how long the lock is held per fix.
void BM_FeedFixWithFullRecords(benchmark::State& state) {
  GiroState s = busy_state();
  double now = 20'000, heading = 90, c1 = 1;
  for (int i = 0; i < 200; ++i) {
    feed_fix(s, now += 50, true, std::fmod(heading += 0.7, 360.0), (i / 10) % 2 ? c1 += 1 : c1, 2, 3);
  }
  for (auto _ : state) {
    const int i = static_cast<int>(state.iterations());
    record_motion(s, 20, now + 10);
    feed_fix(s, now += 50, true, std::fmod(heading += 1, 360.0), (i / 10) % 2 ? c1 += 1 : c1, 2, 3);
  }
  state.counters["records"] = static_cast<double>(s.records.size());
}
BENCHMARK(BM_FeedFixWithFullRecords);

// Arguments: seconds of motion, the intake's rest between reads in ms, and
// whether the heading loop reads the motion itself while it ticks: the
// program's way, the mouse thread reading alone with its rest, and a
// wake-up for every event, for comparison.
BENCHMARK(BM_HeadingThreadsWhileTheMouseMoves)
    ->Args({5, static_cast<long>(raw_mouse_batch_ms), 1})
    ->Args({5, static_cast<long>(raw_mouse_batch_ms), 0})
    ->Args({5, 0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
