#pragma once
// A frame of the game's map screen: dark map, the tab bar along the bottom
// in the interface colour (the patch near its left end, thin lines along its
// top and bottom edges, one more line near the top of the window), and the
// player's coordinates printed as the game prints them, x above y.

#include <string>

#include "frame.hpp"

namespace game_scene {

// "123,456.7": thousands grouped with commas, one decimal.
std::string game_coordinate_text(double value);

Frame map_screen_frame(int width, int height, double x, double y);

}  // namespace game_scene
