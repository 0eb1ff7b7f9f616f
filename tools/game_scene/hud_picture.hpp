#pragma once
// The game's status HUD drawn from the reader's own tables: the outline's
// bright points, the three icons filled from the bottom to the level that
// shows each value (through the inverse of the calibration curves), and a
// red icon for a value of 0.

#include "frame.hpp"

namespace game_scene {

struct HudLook {
  float stamina = 1, hunger = 1, thirst = 1;  // shown values 0..1
  float scale = 1;
  float anchor_x = 1920, anchor_y = 1080;  // the screen point of the reference corner
  Rgb outline{236, 236, 236};
  Rgb fill{244, 244, 244};
};

void draw_hud(Frame& frame, const HudLook& look);

// A frame of `width` × `height`: the world, and the HUD at the bottom right
// corner scaled with the height, as the game draws it.
Frame game_frame_with_hud(int width, int height, float stamina, float hunger, float thirst);

}  // namespace game_scene
