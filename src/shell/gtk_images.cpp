// Pictures pages hand the shell, decoded by the image loader into RGBA rows.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/gtk_shell_impl.hpp"

namespace shell {

namespace {

std::optional<builtins::ImageData> rgba_of(GdkPixbuf* pixbuf) {
  if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
    return std::nullopt;
  }
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (width > builtins::max_image_side || height > builtins::max_image_side) return std::nullopt;
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  if (!with_alpha) return std::nullopt;
  builtins::ImageData image{width, height, {}};
  const int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guint8* pixels = gdk_pixbuf_read_pixels(with_alpha);
  image.rgba.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    image.rgba.insert(image.rgba.end(), row, row + static_cast<std::ptrdiff_t>(width) * 4);
  }
  g_object_unref(with_alpha);
  return image;
}

}  // namespace

std::optional<builtins::ImageData> GtkBuiltinHost::decode_image(std::span<const std::uint8_t> bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // Sizes are checked before the pixels are decoded: a small file can
  // declare a huge picture, which is then decoded to a single pixel and
  // refused.
  bool too_large = false;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int width, int height, gpointer data) {
                     if (width > builtins::max_image_side || height > builtins::max_image_side) {
                       *static_cast<bool*>(data) = true;
                       gdk_pixbuf_loader_set_size(l, 1, 1);
                     }
                   }),
                   &too_large);
  const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  std::optional<builtins::ImageData> image;
  if (written && closed && !too_large) image = rgba_of(gdk_pixbuf_loader_get_pixbuf(loader));
  g_object_unref(loader);
  return image;
}

std::optional<builtins::ImageData> GtkBuiltinHost::load_image(const std::string& path) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return std::nullopt;
  if (width > builtins::max_image_side || height > builtins::max_image_side) return std::nullopt;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return std::nullopt;
  auto image = rgba_of(pixbuf);
  g_object_unref(pixbuf);
  return image;
}

}  // namespace shell
