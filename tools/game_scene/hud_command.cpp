// game-scene hud WIDTH HEIGHT STAMINA HUNGER THIRST OUT.ppm: a game frame whose
// status HUD shows those fill levels (whole percent, 0..100; 0 turns the icon red).

#include <iostream>

#include "hud_picture.hpp"
#include "scene_commands.hpp"

namespace game_scene {
namespace {

constexpr std::string_view usage = "hud WIDTH HEIGHT STAMINA HUNGER THIRST OUT.ppm";

int hud_main(std::span<const std::string_view> args) {
  int width = 0, height = 0, stamina = 0, hunger = 0, thirst = 0;
  const bool ok = args.size() == 6 && parse_int(args[0], width) && parse_int(args[1], height) &&
                  parse_int(args[2], stamina) && parse_int(args[3], hunger) && parse_int(args[4], thirst) &&
                  width >= 1 && height >= 1 && width <= 16384 && height <= 16384;
  auto percent = [](int v) { return 0 <= v && v <= 100; };
  if (!ok || !percent(stamina) || !percent(hunger) || !percent(thirst)) {
    std::cerr << "usage: game-scene " << usage << "\n";
    return 2;
  }
  const Frame frame = game_frame_with_hud(width, height, static_cast<float>(stamina) / 100.0f,
                                          static_cast<float>(hunger) / 100.0f, static_cast<float>(thirst) / 100.0f);
  if (!write_ppm(frame, std::filesystem::path(std::string(args[5])))) {
    std::cerr << "game-scene: cannot write " << args[5] << "\n";
    return 1;
  }
  return 0;
}

const SceneCommand hud{"hud", usage, hud_main};

}  // namespace
}  // namespace game_scene
