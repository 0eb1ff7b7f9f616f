/*
 * Copies X image rows into a 4-byte blue, green, red, spare-byte layout. Rows already in that
 * layout are copied unchanged. Other rows are read pixel by pixel in the server's byte order, and
 * each channel is cut out by its mask and scaled up to 8 bits.
 */
#include "platform/pixel_layout.hpp"

#include <bit>
#include <cstring>

namespace {

struct Channel {
  int shift = 0;
  std::uint32_t max = 0;  // the mask shifted down
};

Channel channel_of(std::uint32_t mask) {
  if (mask == 0) return {};
  // A 16-bit green mask 0x07e0 gives shift 5 and max 63.
  const int shift = std::countr_zero(mask);
  return {shift, mask >> shift};
}

std::uint8_t widen(std::uint32_t pixel, const Channel& c) {
  if (c.max == 0) return 0;
  const std::uint32_t value = (pixel >> c.shift) & c.max;
  if (c.max == 255) return static_cast<std::uint8_t>(value);
  // Rounds to the nearest value: in a 5-bit channel, 31 gives (31*255+15)/31 = 255 and 16 gives
  // (4080+15)/31 = 132.
  return static_cast<std::uint8_t>((value * 255 + c.max / 2) / c.max);
}

std::uint32_t read_pixel(const std::uint8_t* at, int bytes, bool msb_first) {
  std::uint32_t pixel = 0;
  if (msb_first) {
    for (int i = 0; i < bytes; ++i) pixel = (pixel << 8) | at[i];
  } else {
    // Least significant byte first, so the last byte is shifted in first and ends up highest.
    for (int i = bytes - 1; i >= 0; --i) pixel = (pixel << 8) | at[i];
  }
  return pixel;
}

}  // namespace

bool is_bgrx(const PixelFormat& format) {
  return format.bits_per_pixel == 32 && !format.msb_first && format.red_mask == 0xff0000 &&
         format.green_mask == 0x00ff00 && format.blue_mask == 0x0000ff;
}

void convert_to_bgrx(const PixelFormat& format, std::span<const std::uint8_t> source, std::size_t source_stride,
                     int width, int height, std::span<std::uint8_t> target, int target_width, int target_x,
                     int target_y) {
  if (width <= 0 || height <= 0) return;
  const auto row_bytes = static_cast<std::size_t>(width) * 4;
  const auto target_stride = static_cast<std::size_t>(target_width) * 4;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = source.data() + static_cast<std::size_t>(y) * source_stride;
    std::uint8_t* out = target.data() + static_cast<std::size_t>(target_y + y) * target_stride +
                        static_cast<std::size_t>(target_x) * 4;
    // A matching layout copies width × 4 bytes of the row as they stand, fourth byte included.
    if (is_bgrx(format)) {
      std::memcpy(out, in, row_bytes);
      continue;
    }
    const Channel r = channel_of(format.red_mask), g = channel_of(format.green_mask), b = channel_of(format.blue_mask);
    const int bytes = format.bits_per_pixel / 8;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = read_pixel(in + static_cast<std::size_t>(x) * bytes, bytes, format.msb_first);
      out[x * 4 + 0] = widen(pixel, b);
      out[x * 4 + 1] = widen(pixel, g);
      out[x * 4 + 2] = widen(pixel, r);
      // Converted rows always get a zero fourth byte.
      out[x * 4 + 3] = 0;
    }
  }
}
