// The game's map screen, as play makes it happen: the tab-bar scan (four
// small captures judged) every 40 ms while the pointer shows, one text
// recognition pass (one band, three scales) about once a second, and the
// button's 40 ms turn while the game is in front without its map screen.
// Each sits beside a minimal reference measured in the same run: copying the
// pixels the scan reads, preparing the band's three images without reading
// them, and a turn that asks the desktop nothing.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "live/map_button/button_loop.hpp"
#include "live/game/game_window.hpp"
#include "live/heading/cursor_probe.hpp"
#include "live/screen/map_text_image.hpp"
#include "live/screen/map_text_reader.hpp"
#include "live/screen/tab_bar.hpp"
#include "map_picture.hpp"
#include "frame_crop.hpp"
#include "support/private_x.hpp"

namespace {

using game_scene::Frame;

const Frame& map_1080() {
  static const Frame frame = game_scene::map_screen_frame(1920, 1080, 123456.7, -98765.4);
  return frame;
}

// Reference: copying the probe and the three strips, nothing judged.
void BM_Reference_CopyTabBarPixels(benchmark::State& state) {
  std::vector<std::uint8_t> buffer;
  const auto r = live::tab_bar_rects({0, 0, 1920, 1080}, 260);
  for (auto _ : state) {
    for (const auto& box : {r.probe, r.s1, r.s2, r.s3}) benchmark::DoNotOptimize(crop(map_1080(), box, buffer).bytes.data());
  }
}
BENCHMARK(BM_Reference_CopyTabBarPixels);

void BM_ScanTabBar_1080p(benchmark::State& state) {
  std::vector<std::uint8_t> buffer;
  const live::CaptureBox capture = [&](const live::ScreenBox& box) { return std::optional(crop(map_1080(), box, buffer)); };
  for (auto _ : state) benchmark::DoNotOptimize(live::scan_tab_bar({0, 0, 1920, 1080}, 260, capture));
}
BENCHMARK(BM_ScanTabBar_1080p);

// Reference: the band's grey map and its three enlargements, not read.
void BM_Reference_PrepareBandImages(benchmark::State& state) {
  std::vector<std::uint8_t> buffer;
  const auto band = live::map_text_bands({0, 0, 1920, 1080})[0];
  const auto pixels = crop(map_1080(), band, buffer);
  for (auto _ : state) {
    const auto grey = live::grey_image(pixels.bytes, pixels.width, pixels.height);
    for (const double s : live::map_text_scales) {
      const double f = live::enlargement(s, 1.0, pixels.width);
      benchmark::DoNotOptimize(
          live::resample_grey(grey, pixels.width, pixels.height, f, live::enlarged_size(f, pixels.width, pixels.height)).data());
    }
  }
}
BENCHMARK(BM_Reference_PrepareBandImages)->Unit(benchmark::kMillisecond);

void BM_TextPass_OneBandThreeScales(benchmark::State& state) {
  auto recogniser = live::make_tesseract_recogniser(std::nullopt);
  if (!recogniser) {
    state.SkipWithError("no tesseract data");
    return;
  }
  std::vector<std::uint8_t> buffer;
  const auto band = live::map_text_bands({0, 0, 1920, 1080})[0];
  const auto pixels = crop(map_1080(), band, buffer);
  std::size_t pairs = 0;
  for (auto _ : state) pairs = live::read_band(*recogniser, pixels, 1.0).size();
  state.counters["pairs"] = static_cast<double>(pairs);
}
// The process's CPU, so time spent on any helper threads the recogniser
// starts counts too; wall time beside it.
BENCHMARK(BM_TextPass_OneBandThreeScales)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The button's turn with the game in front and no map screen: the
// foreground and the pointer asked of a real X server (Xvfb), no capture.
// cpu_pct_at_40ms: the share of one core the thread takes at its pace.
live::ButtonLoopPorts turn_ports(bool real_desktop) {
  live::ButtonLoopPorts p;
  p.now_ms = [t = std::uint64_t{100000}]() mutable { return t += 40; };
  if (real_desktop) {
    p.foreground_window = []() -> std::optional<std::uint64_t> {
      const auto w = live::foreground_window();
      return w ? w : std::optional<std::uint64_t>(1);
    };
    // The pointer is asked every turn; in play it is hidden outside menus.
    p.cursor_shown = [] {
      benchmark::DoNotOptimize(cursor_shown());
      return CursorVisibility::hidden;
    };
  } else {
    p.foreground_window = [] { return std::optional<std::uint64_t>(1); };
    p.cursor_shown = [] { return CursorVisibility::hidden; };
  }
  p.game_in_foreground = [] { return true; };
  p.client_rect = [](std::uint64_t) { return std::optional(live::GameRect{0, 0, 1920, 1080}); };
  p.scan = [](const live::GameRect&, double) { return std::optional<live::Rgb>(); };
  p.button_width = [] { return 260.0; };
  p.last_coord_ms = [] { return std::uint64_t{0}; };
  p.displays_allowed = [] { return true; };
  p.emit_tab_jogo = [](bool) {};
  p.log = [](std::string_view) {};
  p.ensure_panel = [] {};
  p.close_panel = [] {};
  p.emit_button_state = [] {};
  p.place = [](const live::ButtonPlace&) {};
  p.show = [] {};
  p.hide_later = [](std::uint64_t) {};
  p.button_visible = [] { return false; };
  p.hide_now = [] {};
  return p;
}

void BM_Reference_ButtonTurnNoDesktop(benchmark::State& state) {
  live::ButtonLoop loop;
  const auto ports = turn_ports(false);
  for (auto _ : state) loop.turn(ports);
}
BENCHMARK(BM_Reference_ButtonTurnNoDesktop);

void BM_ButtonTurn_GameInFrontNoMapScreen(benchmark::State& state) {
  static test_support::PrivateXServer server("1920x1080x24");
  if (!server.ok()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  live::ButtonLoop loop;
  const auto ports = turn_ports(true);
  for (auto _ : state) loop.turn(ports);
  state.counters["cpu_pct_at_40ms"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 0.0004, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ButtonTurn_GameInFrontNoMapScreen)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
