/*
 * Places the bands where the map screen prints coordinates, and prepares a captured BGRx band for
 * recognition. grey_image maps each pixel through grey_level. enlargement picks a factor,
 * enlarged_size rounds the output size, and resample_grey enlarges the grey image bilinearly to
 * that size.
 */
#include "live/screen/map_text_image.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "live/screen/saturate.hpp"

namespace live {
namespace {


}  // namespace

std::vector<ScreenBox> map_text_bands(const ScreenBox& client) {
  // Lengths are in a 1080-tall frame scaled by k. At 1920 × 1080 both bands span x 900..1400, so
  // deduplication leaves one. At 2560 × 1080 the centre band is 1220..1720 and the left band is
  // 900..1400.
  const double k = client.height / 1080.0;
  // The sums are done in 64 bits before sat32 narrows them.
  const std::int64_t X = client.x, Y = client.y, W = client.width;
  auto scaled = [k](double len) { return std::int64_t{sat32(len * k)}; };
  const std::int64_t top = Y + scaled(105), height = scaled(95);
  const std::int64_t edges[2][2] = {{X + W / 2 + scaled(-60), X + W / 2 + scaled(440)},
                                    {X + scaled(900), X + scaled(1400)}};
  std::vector<ScreenBox> bands;
  for (const auto& e : edges) {
    const std::int64_t left = std::max(e[0], X), right = std::min(e[1], X + W);
    // A band clipped to 40 px or narrower is dropped.
    if (right - left <= 40) continue;
    const ScreenBox band{sat32(left), sat32(top), sat32(right - left), sat32(height)};
    const bool seen = std::ranges::any_of(bands, [&](const ScreenBox& b) {
      return b.x == band.x && b.y == band.y && b.width == band.width && b.height == band.height;
    });
    if (!seen) bands.push_back(band);
  }
  return bands;
}

std::uint8_t grey_level(std::uint8_t brightness) {
  const int v = std::max<int>(brightness, 40);
  // For example, brightness 130 gives 255·90/180 = 127. Values of 40 and below give 0, and 220 and
  // above give 255.
  return static_cast<std::uint8_t>(std::min(255, 255 * (v - 40) / 180));
}

std::vector<std::uint8_t> grey_image(std::span<const std::uint8_t> bgrx, std::uint32_t width, std::uint32_t height) {
  // A buffer shorter than width·height·4 leaves the remaining grey pixels at 0.
  const std::size_t n = std::min<std::size_t>(std::size_t{width} * height, bgrx.size() / 4);
  std::vector<std::uint8_t> grey(std::size_t{width} * height, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = bgrx.data() + i * 4;
    grey[i] = grey_level(std::max({p[0], p[1], p[2]}));
  }
  return grey;
}

// The cap keeps the enlarged width near 2500 px at most. For example, s 2, k 1 and w 1500 give
// min(2, 1.667).
double enlargement(double s, double k, std::uint32_t w) { return std::min(s / k, 2500.0 / w); }

ImageSize enlarged_size(double f, std::uint32_t w, std::uint32_t h) {
  auto side = [f](std::uint32_t n) {
    const double v = std::round(f * n);
    // NaN, zero and negative sizes become 1, and huge sizes are capped at 1e9.
    if (!(v >= 1)) return std::uint32_t{1};
    return v >= 1e9 ? std::uint32_t{1000000000} : static_cast<std::uint32_t>(v);
  };
  return {side(w), side(h)};
}

std::vector<std::uint8_t> resample_grey(std::span<const std::uint8_t> grey, std::uint32_t w, std::uint32_t h,
                                        double f, ImageSize out) {
  std::vector<std::uint8_t> result(std::size_t{out.width} * out.height, 0);
  // A grey buffer smaller than w·h gives an all-zero image of the output size.
  if (w == 0 || h == 0 || grey.size() < std::size_t{w} * h) return result;
  struct Tap {
    std::uint32_t i0, i1;
    float frac;
  };
  auto taps = [f](std::uint32_t count, std::uint32_t n) {
    std::vector<Tap> t(count);
    for (std::uint32_t o = 0; o < count; ++o) {
      // Output pixel o centres at (o + 0.5)/f − 0.5 in the source. With f = 2, o = 0 gives −0.25,
      // clamped to 0, and o = 3 gives 1.25, so i0 = 1, i1 = 2 and frac 0.25.
      const float s = std::max(0.0f, static_cast<float>((o + 0.5) / f - 0.5));
      const std::uint32_t i0 = std::min(static_cast<std::uint32_t>(std::floor(s)), n - 1);
      // The last row and column repeat at the right and bottom edges.
      const std::uint32_t i1 = std::min(i0 + 1, n - 1);
      t[o] = {i0, i1, std::clamp(s - static_cast<float>(i0), 0.0f, 1.0f)};
    }
    return t;
  };
  const auto xs = taps(out.width, w), ys = taps(out.height, h);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const Tap& ty = ys[y];
    const std::uint8_t* r0 = grey.data() + std::size_t{ty.i0} * w;
    const std::uint8_t* r1 = grey.data() + std::size_t{ty.i1} * w;
    std::uint8_t* dst = result.data() + std::size_t{y} * out.width;
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const Tap& tx = xs[x];
      const float top = r0[tx.i0] * (1 - tx.frac) + r0[tx.i1] * tx.frac;
      const float bottom = r1[tx.i0] * (1 - tx.frac) + r1[tx.i1] * tx.frac;
      const float v = top * (1 - ty.frac) + bottom * ty.frac;
      dst[x] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  }
  return result;
}

}  // namespace live
