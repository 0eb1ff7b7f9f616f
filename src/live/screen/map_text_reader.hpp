#pragma once
// Reads the coordinates the game prints on its map screen, about once a
// second while the tab bar is up with fresh positions, and leaves the pairs
// for the reading thread's cross-check. A tick every 250 ms; the pass itself
// is the part worth testing, so the thread body only hands the desktop in.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "live/positions/coordinate_reading.hpp"
#include "live/screen/hud_measure.hpp"
#include "live/screen/text_recogniser.hpp"

namespace live {

struct MapTextPorts {
  std::function<bool()> tab_bar_seen;  // the last "tab-jogo" said true
  std::function<bool()> panel_open;    // our map panel covers the game
  // The game's client rectangle, while the game is in front.
  std::function<std::optional<ScreenBox>()> game_client_rect;
  CaptureBox capture;
  std::function<std::unique_ptr<TextRecogniser>()> make_recogniser;
  std::function<void(std::vector<TabPositionCandidate>)> store;
  std::function<void(std::string_view)> log;  // tag "app"
};

// The pairs one band yields: grey, enlarged at the three scales, recognised,
// grouped; no pair twice.
std::vector<TabPositionCandidate> read_band(TextRecogniser& recogniser, const ScreenPixels& band, double k);
std::vector<TabPositionCandidate> read_grey_band(TextRecogniser& recogniser, std::span<const std::uint8_t> grey,
                                                 std::uint32_t width, std::uint32_t height, double k);

class MapTextReader {
 public:
  // `start_s`: the monotonic time the thread started; the first eligible
  // tick reads at once.
  explicit MapTextReader(double start_s) : last_s_(start_s - 1) {}
  void tick(const MapTextPorts& ports, double now_s);

  std::uint32_t empty_passes() const { return empty_passes_; }
  bool gave_up() const { return gave_up_; }

 private:
  double last_s_;
  std::uint32_t empty_passes_ = 0;
  std::unique_ptr<TextRecogniser> recogniser_;
  bool gave_up_ = false;

  // What each band last showed and gave. A map screen held still shows the
  // same text pass after pass, and recognising it costs about a tenth of
  // a core; the same grey pixels give the same pairs.
  struct BandMemo {
    std::vector<std::uint8_t> grey;
    std::uint32_t width = 0, height = 0;
    double k = 0;
    std::vector<TabPositionCandidate> found;
  };
  std::vector<BandMemo> memo_;
  std::vector<TabPositionCandidate> read_remembered(std::size_t band, const ScreenPixels& pixels, double k);
};

inline constexpr std::string_view no_recogniser_line = "conferencia de posicao indisponivel neste Windows";

}  // namespace live
