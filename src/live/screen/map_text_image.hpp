#pragma once
// Where the game's map screen prints the player's coordinates, and how a
// captured band is made into the clean, enlarged grey image the text
// recogniser reads best. Pure.

#include <cstdint>
#include <span>
#include <vector>

#include "live/screen/hud_measure.hpp"

namespace live {

// The bands worth reading for a client rectangle: the centre band first,
// then the left band; clipped to the client, each more than 40 pixels wide,
// no band twice.
std::vector<ScreenBox> map_text_bands(const ScreenBox& client);

// One grey byte a pixel from BGRx pixels: brightness 40 and below → 0,
// 220 and above → 255, linear between.
std::uint8_t grey_level(std::uint8_t brightness);
std::vector<std::uint8_t> grey_image(std::span<const std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height);

struct ImageSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size at recognition scale `s` for a band of w × h at client scale k:
// enlarged by min(s / k, 2500 / w).
double enlargement(double s, double k, std::uint32_t w);
ImageSize enlarged_size(double f, std::uint32_t w, std::uint32_t h);

// Bilinear enlargement of a grey image by `f` to `out`, pixel centres at
// half-pixel positions, one grey byte a pixel.
std::vector<std::uint8_t> resample_grey(std::span<const std::uint8_t> grey, std::uint32_t w, std::uint32_t h,
                                        double f, ImageSize out);

inline constexpr double map_text_scales[] = {1.5, 2.0, 2.5};

}  // namespace live
