// game-scene map WIDTH HEIGHT X Y OUT.ppm: a frame of the game's map screen,
// its tab bar along the bottom and the coordinates X and Y printed as the
// game prints them.

#include <charconv>
#include <cmath>
#include <iostream>

#include "map_picture.hpp"
#include "scene_commands.hpp"

namespace game_scene {
namespace {

constexpr std::string_view usage = "map WIDTH HEIGHT X Y OUT.ppm";

bool parse_number(std::string_view text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value) && std::fabs(value) < 1e12;
}

int map_main(std::span<const std::string_view> args) {
  int width = 0, height = 0;
  double x = 0, y = 0;
  const bool ok = args.size() == 5 && parse_int(args[0], width) && parse_int(args[1], height) &&
                  parse_number(args[2], x) && parse_number(args[3], y) && width >= 320 && height >= 200 &&
                  width <= 16384 && height <= 16384;
  if (!ok) {
    std::cerr << "usage: game-scene " << usage << "\n";
    return 2;
  }
  if (!write_ppm(map_screen_frame(width, height, x, y), std::filesystem::path(std::string(args[4])))) {
    std::cerr << "game-scene: cannot write " << args[4] << "\n";
    return 1;
  }
  return 0;
}

const SceneCommand map{"map", usage, map_main};

}  // namespace
}  // namespace game_scene
