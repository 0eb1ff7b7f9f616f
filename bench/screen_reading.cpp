// Reading the game's screen, as play makes it happen: one status-bar reading
// (the HUD region's capture, the outline score at the stored place and the
// three icons) five times a second, the HUD search at most every 3 s, and a
// whole frame's capture with shared memory and with a plain read. Each sits
// beside a minimal reference measured in the same run: copying the pixels
// it reads, touching every pixel of the search area once.
//
// The captures need an X server: a private Xvfb (1920 × 1080, 24 bits) is
// started for them, holding a window that shows a drawn game frame.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <memory>
#include <thread>

#include "hud_picture.hpp"
#include "live/screen/hud_measure.hpp"
#include "live/screen/vivo_reader.hpp"
#include "platform/screen_capture.hpp"
#include "frame_crop.hpp"
#include "support/private_x.hpp"

namespace {

using game_scene::Frame;

const Frame& frame_1080() {
  static const Frame frame = game_scene::game_frame_with_hud(1920, 1080, 0.6f, 0.4f, 0.8f);
  return frame;
}

// Reference: only copying the HUD region, nothing judged.
void BM_Reference_CopyHudRegion(benchmark::State& state) {
  std::vector<std::uint8_t> buffer;
  const auto region = live::hud_region(1, 1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(crop(frame_1080(), region, buffer).bytes.data());
}
BENCHMARK(BM_Reference_CopyHudRegion);

// One reading on a 1080p frame: region copy, outline score, three icons.
void BM_StatusBarReading_1080p(benchmark::State& state) {
  std::vector<std::uint8_t> buffer;
  const auto region = live::hud_region(1, 1920, 1080);
  for (auto _ : state) {
    const auto pixels = crop(frame_1080(), region, buffer);
    benchmark::DoNotOptimize(live::hud_edge_score(pixels, 1, 1920, 1080));
    for (const auto& icon : live::stat_icons())
      benchmark::DoNotOptimize(live::measure_icon(icon, pixels, 1, 1920, 1080, true));
  }
}
BENCHMARK(BM_StatusBarReading_1080p);

const Frame& frame_1440() {
  static const Frame frame = game_scene::game_frame_with_hud(2560, 1440, 0.6f, 0.4f, 0.8f);
  return frame;
}

// Reference: every pixel of the 1440p search area read once.
void BM_Reference_TouchSearchArea_1440p(benchmark::State& state) {
  std::vector<std::uint8_t> buffer;
  const float s_max = 1.6f * 1440 / 1080;
  const live::ScreenBox area{2560 - live::trunc_i32(240 * s_max) - 24, 1440 - live::trunc_i32(300 * s_max) - 24,
                             live::trunc_i32(240 * s_max) + 24, live::trunc_i32(300 * s_max) + 24};
  for (auto _ : state) {
    const auto pixels = crop(frame_1440(), area, buffer);
    unsigned sum = 0;
    for (const auto b : pixels.bytes) sum += b;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Reference_TouchSearchArea_1440p)->Unit(benchmark::kMillisecond);

void BM_LocateHud_1440p(benchmark::State& state) {
  std::vector<std::uint8_t> buffer;
  const live::CaptureBox capture = [&](const live::ScreenBox& box) {
    return std::optional(crop(frame_1440(), box, buffer));
  };
  for (auto _ : state) benchmark::DoNotOptimize(live::locate_hud({0, 0, 2560, 1440}, capture));
}
BENCHMARK(BM_LocateHud_1440p)->Unit(benchmark::kMillisecond);

// --- on an X server ---

struct XScene {
  std::unique_ptr<test_support::PrivateXServer> server;
  Display* display = nullptr;
  bool ok = false;
};

// A private Xvfb whose screen shows the 1080p frame (once per run).
XScene& x_scene() {
  static XScene scene = [] {
    XScene s;
    s.server = std::make_unique<test_support::PrivateXServer>("1920x1080x24");
    if (!s.server->ok()) return s;
    s.display = XOpenDisplay(nullptr);
    if (!s.display) return s;
    const Window root = DefaultRootWindow(s.display);
    const Window w = XCreateSimpleWindow(s.display, root, 0, 0, 1920, 1080, 0, 0, 0);
    XMapWindow(s.display, w);
    const Frame& f = frame_1080();
    std::vector<char> data(f.bgrx.begin(), f.bgrx.end());
    XImage* image = XCreateImage(s.display, DefaultVisual(s.display, 0), 24, ZPixmap, 0, data.data(), 1920, 1080, 32, 0);
    XSync(s.display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XPutImage(s.display, w, DefaultGC(s.display, 0), image, 0, 0, 0, 0, 1920, 1080);
    image->data = nullptr;
    XDestroyImage(image);
    XSync(s.display, False);
    s.ok = true;
    return s;
  }();
  return scene;
}

void capture_whole_screen(benchmark::State& state, bool shm) {
  if (!x_scene().ok) {
    state.SkipWithError("no Xvfb");
    return;
  }
  ScreenCaptureCache cache;
  cache.allow_shared_memory(shm);
  for (auto _ : state) {
    const auto p = capture_screen_region(cache, 0, 0, 1920, 1080);
    if (!p) {
      state.SkipWithError("capture failed");
      return;
    }
    benchmark::DoNotOptimize(p->bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1920 * 1080 * 4);
}
void BM_Capture1080p_SharedMemory(benchmark::State& state) { capture_whole_screen(state, true); }
void BM_Capture1080p_XGetImage(benchmark::State& state) { capture_whole_screen(state, false); }
BENCHMARK(BM_Capture1080p_SharedMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture1080p_XGetImage)->Unit(benchmark::kMillisecond);

// The "vivo" thread's tick with a real capture of the HUD region, readings
// changing every tick (the slow path: a payload merged and sent each time).
// cpu_pct_at_200ms: the share of one core the thread takes at its pace.
void BM_VivoTick_XCapture(benchmark::State& state) {
  if (!x_scene().ok) {
    state.SkipWithError("no Xvfb");
    return;
  }
  ScreenCaptureCache cache;
  live::VivoStateSlot slot;
  live::VivoReader reader(slot);
  std::uint64_t mono = 1'000'000'000, wall = 1'700'000'000'000;
  const Json stored{{"stats", Json::array({Json{{"key", "hunger"}, {"value", 0.5}}})}};
  live::VivoPorts ports;
  ports.settings = [] { return Json::object(); };
  ports.game_in_foreground = [] { return true; };
  ports.tab_visible = [] { return false; };
  ports.set_hud_visible = [](bool) {};
  ports.game_client_rect = [] { return std::optional(live::ScreenRect{0, 0, 1920, 1080}); };
  ports.capture = [&](const live::ScreenBox& b) -> std::optional<live::ScreenPixels> {
    const auto p = capture_screen_region(cache, b.x, b.y, b.width, b.height);
    if (!p) return std::nullopt;
    return live::ScreenPixels{b.x, b.y, p->width, p->height, p->bytes};
  };
  ports.monotonic_ns = [&] { return mono; };
  ports.unix_ms = [&] { return wall; };
  ports.dino_slot = [&] { return std::optional(stored); };
  ports.route_dino_update = [](const Json& j) { benchmark::DoNotOptimize(j.size()); };
  ports.log = [](const std::string&) {};
  reader.tick(ports);  // the search, once
  for (auto _ : state) {
    mono += 200'000'000;
    wall += 200;
    benchmark::DoNotOptimize(reader.tick(ports));
  }
  state.counters["cpu_pct_at_200ms"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.002, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VivoTick_XCapture)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
