/*
 * Turns rows of 8-bit RGB or RGBA pixels into the tray's A, R, G, B byte order, either from a
 * caller's buffer or from an image file decoded by gdk-pixbuf; the file path converts only what
 * the buffer converter accepts and releases the pixbuf on every path.
 */
#include "app/tray/icon_pixmap.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tray {

std::optional<IconPixmap> icon_pixmap_from_rgba(int width, int height, int stride, int channels,
                                                std::span<const std::uint8_t> pixels) {
  // Rejects empty sizes, channel counts other than 3 or 4, and rows too narrow for their pixels.
  if (width <= 0 || height <= 0 || (channels != 3 && channels != 4) || stride < width * channels)
    return std::nullopt;
  // The last row may be cut to its pixels, as image loaders do.
  const auto needed = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height - 1) +
                      static_cast<std::size_t>(width * channels);
  // Example: 16x16 RGBA with stride 64 needs 64*15+64 = 1024 bytes, so a buffer that ends right
  // after the last row's pixels still passes.
  if (pixels.size() < needed) return std::nullopt;

  IconPixmap icon{width, height, {}};
  icon.argb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const auto row = pixels.subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(stride));
    for (int x = 0; x < width; ++x) {
      const auto p = row.subspan(static_cast<std::size_t>(x * channels));
      // Alpha goes first and RGB sources get full opacity: RGBA 10,20,30,40 becomes 40,10,20,30,
      // and RGB 10,20,30 becomes 255,10,20,30.
      icon.argb.push_back(channels == 4 ? p[3] : 0xff);
      icon.argb.insert(icon.argb.end(), {p[0], p[1], p[2]});
    }
  }
  return icon;
}

std::optional<IconPixmap> load_icon_pixmap(const std::filesystem::path& file) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (pixbuf == nullptr) return std::nullopt;
  std::optional<IconPixmap> icon;
  // Any other depth or colour space gives nothing, though the pixbuf is still released.
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
      gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB) {
    const std::span<const std::uint8_t> bytes(gdk_pixbuf_read_pixels(pixbuf),
                                              gdk_pixbuf_get_byte_length(pixbuf));
    icon = icon_pixmap_from_rgba(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                                 gdk_pixbuf_get_rowstride(pixbuf), gdk_pixbuf_get_n_channels(pixbuf),
                                 bytes);
  }
  g_object_unref(pixbuf);
  return icon;
}

}  // namespace tray
