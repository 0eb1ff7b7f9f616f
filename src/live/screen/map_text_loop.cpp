#include "live/screen/map_text_loop.hpp"

#include <chrono>
#include <thread>

#include "core/log.hpp"
#include "live/game/game_focus.hpp"
#include "live/game/game_presence.hpp"
#include "live/game/panel_times.hpp"
#include "live/positions/map_crosscheck.hpp"
#include "live/screen/map_text_reader.hpp"
#include "platform/screen_capture.hpp"

namespace live {

void tabpos_ocr_loop(std::function<bool()> tab_bar_seen) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto seconds = [start] { return std::chrono::duration<double>(clock::now() - start).count(); };
  ScreenCaptureCache cache;
  MapTextReader reader(seconds());
  MapTextPorts ports;
  ports.tab_bar_seen = std::move(tab_bar_seen);
  ports.panel_open = [] { return PANEL_OPEN.load(); };
  ports.game_client_rect = [&cache]() -> std::optional<ScreenBox> {
    const auto window = game_window_in_front();
    if (!window) return std::nullopt;
    const auto r = client_rect_on_screen(*window);
    if (!r) return std::nullopt;
    // The game's own pixels where a compositor keeps them: an overlay of ours
    // over the printed coordinates is then not in the bands read.
    cache.set_source_window(*window);
    return ScreenBox{r->x, r->y, r->width, r->height};
  };
  ports.capture = [&cache](const ScreenBox& box) -> std::optional<ScreenPixels> {
    const auto pixels = capture_screen_region(cache, box.x, box.y, box.width, box.height);
    if (!pixels) return std::nullopt;
    return ScreenPixels{box.x, box.y, pixels->width, pixels->height, pixels->bytes};
  };
  ports.make_recogniser = [] { return make_tesseract_recogniser(std::nullopt); };
  ports.store = [](std::vector<TabPositionCandidate> pairs) { tab_position_slot().store(std::move(pairs)); };
  ports.log = [](std::string_view line) { app_log("app", line); };
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    reader.tick(ports, seconds());
    // The tab bar is never seen without the game: no ticks until it runs.
    if (!game_presence().running() && !ports.tab_bar_seen()) game_presence().wait_until_running();
  }
}

}  // namespace live
