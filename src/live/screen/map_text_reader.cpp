#include "live/screen/map_text_reader.hpp"

#include <cmath>

#include "live/positions/map_crosscheck.hpp"
#include "live/screen/map_text_image.hpp"

namespace live {
namespace {

void add_unique(std::vector<TabPositionCandidate>& into, const TabPositionCandidate& pair) {
  for (const auto& c : into) {
    if (std::abs(c.first - pair.first) <= 0.000001 && std::abs(c.second - pair.second) <= 0.000001) return;
  }
  into.push_back(pair);
}

}  // namespace

std::vector<TabPositionCandidate> read_band(TextRecogniser& recogniser, const ScreenPixels& band, double k) {
  std::vector<TabPositionCandidate> found;
  const std::uint32_t w = band.width, h = band.height;
  if (w == 0 || h == 0) return found;
  const std::vector<std::uint8_t> grey = grey_image(band.bytes, w, h);
  const float line_unit = static_cast<float>(24 * k);
  for (const double s : map_text_scales) {
    const double f = enlargement(s, k, w);
    const ImageSize size = enlarged_size(f, w, h);
    const auto image = resample_grey(grey, w, h, f, size);
    auto words = recogniser.words(image, size.width, size.height);
    if (!words) continue;
    const float back = static_cast<float>(size.width) / static_cast<float>(w);
    for (WordBox& word : *words) {
      word.x /= back, word.y /= back, word.width /= back, word.height /= back;
    }
    for (const auto& pair : group_ocr_numbers(*words, line_unit)) add_unique(found, pair);
  }
  return found;
}

void MapTextReader::tick(const MapTextPorts& ports, double now_s) {
  if (!ports.tab_bar_seen()) {
    empty_passes_ = 0;
    return;
  }
  if (ports.panel_open()) return;
  const double whole_seconds = std::floor(now_s - last_s_);
  if (whole_seconds < (empty_passes_ < 5 ? 1 : 3)) return;
  last_s_ = now_s;
  if (gave_up_) return;
  if (!recogniser_) {
    recogniser_ = ports.make_recogniser();
    if (!recogniser_) {
      ports.log(no_recogniser_line);
      gave_up_ = true;
      return;
    }
  }
  const auto client = ports.game_client_rect();
  if (!client) return;
  if (client->width < 320 || client->height < 200) {
    ++empty_passes_;
    return;
  }
  const double k = client->height / 1080.0;
  std::vector<TabPositionCandidate> found;
  for (const ScreenBox& band : map_text_bands(*client)) {
    const auto pixels = ports.capture(band);
    if (!pixels) continue;
    found = read_band(*recogniser_, *pixels, k);
    if (!found.empty()) break;
  }
  if (found.empty()) {
    ++empty_passes_;
    return;
  }
  if (found.size() > max_tab_slot_candidates) found.resize(max_tab_slot_candidates);
  ports.store(std::move(found));
  empty_passes_ = 0;
}

}  // namespace live
