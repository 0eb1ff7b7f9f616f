#pragma once
// The tray icon's picture in the form the desktop's tray reads: 32-bit ARGB
// pixels in network byte order.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace tray {

struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;  // width * height * 4 bytes: A, R, G, B
};

// Converts rows of 8-bit RGB or RGBA pixels (3 or 4 channels, `stride` bytes
// per row). Nothing when the sizes do not fit the buffer.
std::optional<IconPixmap> icon_pixmap_from_rgba(int width, int height, int stride, int channels,
                                                std::span<const std::uint8_t> pixels);

// Reads an image file (PNG and the other formats the image loader knows).
std::optional<IconPixmap> load_icon_pixmap(const std::filesystem::path& file);

}  // namespace tray
