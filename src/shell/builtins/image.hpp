#pragma once
// The image module: RGBA pictures a page makes or loads, for menu and tray
// icons.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builtins/resources.hpp"
#include "shell/shell.hpp"

namespace shell::builtins {

struct Context;

// Rows of 8-bit RGBA pixels, top to bottom, no padding.
struct ImageData {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const ImageData&) const = default;
};

struct PageImage : Resource {
  ImageData data;
};

// Icons are small: a bigger picture is refused rather than held.
inline constexpr int max_image_side = 1024;
// The most bytes of an encoded image a page may hand over.
inline constexpr std::size_t max_encoded_image = 4u << 20;

class ImageHost {
 public:
  virtual ~ImageHost() = default;
  // An image file's bytes (PNG, JPEG and what else the image loader knows),
  // decoded to RGBA; nothing when they are no image.
  virtual std::optional<ImageData> decode_image(std::span<const std::uint8_t> bytes) = 0;
  // The same for a regular file (a link to one is followed); nothing for a
  // FIFO, a device or a folder, which are never waited on.
  virtual std::optional<ImageData> load_image(const std::string& path) = 0;
};

// Whether an image may be held: both sides 1..max_image_side and exactly
// width * height * 4 bytes.
bool image_fits(const ImageData& image);

// image:new, image:from_bytes, image:from_path, image:rgba, image:size.
CommandResult call_image(Context& ctx, std::string_view name, const Json& args);

}  // namespace shell::builtins
