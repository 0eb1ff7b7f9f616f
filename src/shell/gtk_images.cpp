// Pictures pages hand the shell, decoded by the image loader into RGBA rows.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_io.hpp"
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

// Feeds an image file's bytes to the image loader, piece by piece, and
// gives the picture. Sizes are checked before the pixels are decoded: a
// small file can declare a huge picture, which is then decoded to a single
// pixel, refused, and read no further.
class GuardedDecoder {
 public:
  GuardedDecoder() : loader_(gdk_pixbuf_loader_new()) {
    g_signal_connect(loader_, "size-prepared",
                     G_CALLBACK(+[](GdkPixbufLoader* l, int width, int height, gpointer data) {
                       if (width > builtins::max_image_side || height > builtins::max_image_side) {
                         *static_cast<bool*>(data) = true;
                         gdk_pixbuf_loader_set_size(l, 1, 1);
                       }
                     }),
                     &too_large_);
  }
  ~GuardedDecoder() {
    if (!closed_) gdk_pixbuf_loader_close(loader_, nullptr);
    g_object_unref(loader_);
  }
  GuardedDecoder(const GuardedDecoder&) = delete;
  GuardedDecoder& operator=(const GuardedDecoder&) = delete;

  // False once the bytes are no image, or too large a one.
  bool write(const std::uint8_t* bytes, std::size_t size) {
    if (size > 0 && !gdk_pixbuf_loader_write(loader_, bytes, size, nullptr)) failed_ = true;
    return !failed_ && !too_large_;
  }
  std::optional<builtins::ImageData> finish() {
    closed_ = true;
    const bool complete = gdk_pixbuf_loader_close(loader_, nullptr);
    if (failed_ || too_large_ || !complete) return std::nullopt;
    return rgba_of(gdk_pixbuf_loader_get_pixbuf(loader_));
  }

 private:
  GdkPixbufLoader* loader_;
  bool too_large_ = false;
  bool failed_ = false;
  bool closed_ = false;
};

}  // namespace

std::optional<builtins::ImageData> GtkBuiltinHost::decode_image(std::span<const std::uint8_t> bytes) {
  GuardedDecoder decoder;
  if (!decoder.write(bytes.data(), bytes.size())) return std::nullopt;
  return decoder.finish();
}

std::optional<builtins::ImageData> GtkBuiltinHost::load_image(const std::string& path) {
  // This runs on the interface's thread: only a regular file is read, so a
  // FIFO or a device named by a page cannot stall it.
  const int fd = open_regular_file(path);
  if (fd < 0) return std::nullopt;
  GuardedDecoder decoder;
  std::uint8_t buffer[64 * 1024];
  bool whole = false;
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = n == 0;
      break;
    }
    if (!decoder.write(buffer, static_cast<std::size_t>(n))) break;
  }
  ::close(fd);
  if (!whole) return std::nullopt;
  return decoder.finish();
}

}  // namespace shell
