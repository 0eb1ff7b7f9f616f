#pragma once
// Turning an X image's pixels into the one layout every screen reader works
// on: 4 bytes a pixel in the order blue, green, red and a fourth byte that
// carries nothing, rows top-down, stride width × 4. A 24-bit visual on a
// little-endian server already is that layout; other visuals (16-bit, other
// channel orders, big-endian servers) are converted channel by channel.

#include <cstddef>
#include <cstdint>
#include <span>

// How an image's bytes hold its pixels (the fields of an XImage and its visual).
struct PixelFormat {
  int bits_per_pixel = 32;  // 8, 16, 24 or 32
  bool msb_first = false;   // the server's byte order
  std::uint32_t red_mask = 0xff0000, green_mask = 0x00ff00, blue_mask = 0x0000ff;
};

// Whether `format` is already blue, green, red, fourth byte.
bool is_bgrx(const PixelFormat& format);

// Converts `width` × `height` pixels of `source` (rows `source_stride` bytes
// apart) into `target` at column `target_x`, row `target_y` of a BGRX buffer
// `target_width` pixels wide. Channels narrower than 8 bits are widened so
// that their largest value becomes 255. The caller keeps every row inside
// both buffers.
void convert_to_bgrx(const PixelFormat& format, std::span<const std::uint8_t> source, std::size_t source_stride,
                     int width, int height, std::span<std::uint8_t> target, int target_width, int target_x,
                     int target_y);
