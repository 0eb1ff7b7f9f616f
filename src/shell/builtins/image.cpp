/*
 * Creates the images a page holds as PageImage resources in the calling window's table, from raw
 * RGBA, from encoded bytes or from a file, and reads them back. Every creating route ends in hold,
 * which stores the image only when image_fits accepts it and replies with the new id through
 * added.
 */
#include "shell/builtins/image.hpp"

#include <limits>

#include "shell/builtins/args.hpp"
#include "shell/builtins/builtins.hpp"

namespace shell::builtins {

namespace {

CommandResult hold(Context& ctx, std::optional<ImageData> data) {
  if (!data) return CommandResult::reject("not an image");
  // Decoded or loaded pictures are checked here because their size comes from the file, not from
  // arguments already checked.
  if (!image_fits(*data)) return CommandResult::reject("image too large");
  auto image = std::make_unique<PageImage>();
  image->data = std::move(*data);
  return added(ctx.resources.add(ctx.window, std::move(image)));
}

}  // namespace

bool image_fits(const ImageData& image) {
  return image.width >= 1 && image.height >= 1 && image.width <= max_image_side && image.height <= max_image_side &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

CommandResult call_image(Context& ctx, std::string_view name, const Json& args) {
  if (name == "new") {
    const auto width = int_arg(args, "width", 1, max_image_side);
    if (!width) return CommandResult::reject(width.error());
    const auto height = int_arg(args, "height", 1, max_image_side);
    if (!height) return CommandResult::reject(height.error());
    // The array cap is the largest possible picture, 4194304 bytes, checked before the exact size;
    // a 2 by 3 image then needs exactly 24 bytes.
    auto rgba = bytes_arg(args, "rgba", static_cast<std::size_t>(max_image_side) * max_image_side * 4);
    if (!rgba) return CommandResult::reject(rgba.error());
    ImageData data{static_cast<int>(*width), static_cast<int>(*height), std::move(*rgba)};
    if (!image_fits(data)) return CommandResult::reject(invalid("rgba", "width * height * 4 bytes"));
    return hold(ctx, std::move(data));
  }
  if (name == "from_bytes") {
    const auto bytes = bytes_arg(args, "bytes", max_encoded_image);
    if (!bytes) return CommandResult::reject(bytes.error());
    return hold(ctx, ctx.host.decode_image(*bytes));
  }
  if (name == "from_path") {
    const auto path = text_arg(args, "path");
    if (!path) return CommandResult::reject(path.error());
    if (path->empty()) return CommandResult::reject(invalid("path", "a file path"));
    return hold(ctx, ctx.host.load_image(*path));
  }
  if (name != "rgba" && name != "size") return CommandResult::reject(no_such_command("image:" + std::string(name)));
  const auto rid = int_arg(args, "rid", 1, std::numeric_limits<Rid>::max());
  if (!rid) return CommandResult::reject(rid.error());
  // Only the calling window's images are found, so another page's id reads as unknown.
  const auto* image = ctx.resources.get<PageImage>(ctx.window, static_cast<Rid>(*rid));
  if (!image) return CommandResult::reject("no image " + std::to_string(*rid));
  if (name == "size") return CommandResult::reply({{"width", image->data.width}, {"height", image->data.height}});
  return CommandResult::reply(image->data.rgba);
}

}  // namespace shell::builtins
