#pragma once
// A captured rectangle of the screen with its origin, as the pixel judges
// read it: 4 bytes a pixel (blue, green, red, a fourth byte that carries
// nothing), rows top-down, stride width × 4.

#include <cstdint>
#include <optional>
#include <span>

namespace live {

struct Bgr {
  std::uint8_t b = 0, g = 0, r = 0;
};

struct ScreenPixels {
  std::int32_t x = 0, y = 0;  // the screen point of the first pixel
  std::uint32_t width = 0, height = 0;
  std::span<const std::uint8_t> bytes;

  // The pixel at a screen point, or nothing outside the capture.
  std::optional<Bgr> at(std::int32_t sx, std::int32_t sy) const {
    const std::int64_t dx = std::int64_t{sx} - x, dy = std::int64_t{sy} - y;
    if (dx < 0 || dy < 0 || dx >= width || dy >= height) return std::nullopt;
    const auto i = (static_cast<std::size_t>(dy) * width + static_cast<std::size_t>(dx)) * 4;
    return Bgr{bytes[i], bytes[i + 1], bytes[i + 2]};
  }
};

}  // namespace live
