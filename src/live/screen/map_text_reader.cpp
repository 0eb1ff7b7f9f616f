/*
 * Reads map coordinates from captured bands. read_grey_band runs the recogniser on one grey band
 * at each of map_text_scales, maps the word boxes back to band pixels, and groups them into pairs.
 * MapTextReader::tick paces the passes, creates the recogniser once, and tries the bands in order
 * until one yields pairs, which it then stores. read_remembered skips recognition when a band's
 * grey pixels, size and k match its last pass.
 */
#include "live/screen/map_text_reader.hpp"

#include <cmath>

#include "live/positions/map_crosscheck.hpp"
#include "live/screen/map_text_image.hpp"

namespace live {
namespace {

void add_unique(std::vector<TabPositionCandidate>& into, const TabPositionCandidate& pair) {
  for (const auto& c : into) {
    // Pairs within 1e-6 on both coordinates count as one.
    if (std::abs(c.first - pair.first) <= 0.000001 && std::abs(c.second - pair.second) <= 0.000001) return;
  }
  into.push_back(pair);
}

}  // namespace

std::vector<TabPositionCandidate> read_band(TextRecogniser& recogniser, const ScreenPixels& band, double k) {
  if (band.width == 0 || band.height == 0) return {};
  return read_grey_band(recogniser, grey_image(band.bytes, band.width, band.height), band.width, band.height, k);
}

std::vector<TabPositionCandidate> read_grey_band(TextRecogniser& recogniser, std::span<const std::uint8_t> grey,
                                                 std::uint32_t w, std::uint32_t h, double k) {
  std::vector<TabPositionCandidate> found;
  if (w == 0 || h == 0) return found;
  // 24 px in the 1080 frame, in band pixels, since word boxes are scaled back before grouping.
  const float line_unit = static_cast<float>(24 * k);
  for (const double s : map_text_scales) {
    const double f = enlargement(s, k, w);
    const ImageSize size = enlarged_size(f, w, h);
    const auto image = resample_grey(grey, w, h, f, size);
    auto words = recogniser.words(image, size.width, size.height);
    // A failed recognition skips only that scale.
    if (!words) continue;
    // The actual factor after rounding. With w 288 and f 2 it is 576/288 = 2.
    const float back = static_cast<float>(size.width) / static_cast<float>(w);
    for (WordBox& word : *words) {
      word.x /= back, word.y /= back, word.width /= back, word.height /= back;
    }
    for (const auto& pair : group_ocr_numbers(*words, line_unit)) add_unique(found, pair);
  }
  return found;
}

void MapTextReader::tick(const MapTextPorts& ports, double now_s) {
  // Leaving the tab bar resets the count, so the next showing is read at the one-second pace.
  if (!ports.tab_bar_seen()) {
    empty_passes_ = 0;
    return;
  }
  if (ports.panel_open()) return;
  const double whole_seconds = std::floor(now_s - last_s_);
  // At least one whole second between passes, or three after five empty passes. last_s_ advances
  // before the later checks, so a pass that fails or gives up still counts as taken.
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
  // No client rectangle does not count as an empty pass.
  if (!client) return;
  if (client->width < 320 || client->height < 200) {
    ++empty_passes_;
    return;
  }
  const double k = client->height / 1080.0;
  std::vector<TabPositionCandidate> found;
  const std::vector<ScreenBox> bands = map_text_bands(*client);
  // One memo for each band index. A changed band count drops or adds memos at the end.
  memo_.resize(bands.size());
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const auto pixels = ports.capture(bands[i]);
    if (!pixels) continue;
    found = read_remembered(i, *pixels, k);
    // The first band that yields pairs wins, and later bands are not captured.
    if (!found.empty()) break;
  }
  if (found.empty()) {
    ++empty_passes_;
    return;
  }
  // Truncation keeps the pairs found first, in scale order.
  if (found.size() > max_tab_slot_candidates) found.resize(max_tab_slot_candidates);
  ports.store(std::move(found));
  empty_passes_ = 0;
}

std::vector<TabPositionCandidate> MapTextReader::read_remembered(std::size_t band, const ScreenPixels& pixels,
                                                                 double k) {
  if (pixels.width == 0 || pixels.height == 0) return {};
  std::vector<std::uint8_t> grey = grey_image(pixels.bytes, pixels.width, pixels.height);
  BandMemo& memo = memo_[band];
  // The whole grey image must match, so any changed pixel reruns recognition. An empty result is
  // remembered too.
  if (memo.width == pixels.width && memo.height == pixels.height && memo.k == k && memo.grey == grey) return memo.found;
  memo.found = read_grey_band(*recogniser_, grey, pixels.width, pixels.height, k);
  memo.grey = std::move(grey);
  memo.width = pixels.width, memo.height = pixels.height, memo.k = k;
  return memo.found;
}

}  // namespace live
