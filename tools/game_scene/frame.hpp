#pragma once
// A picture of a game frame, in the layout the screen readers see captures
// in (blue, green, red, a fourth byte; rows top-down), and its PPM form.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "live/screen/screen_pixels.hpp"

namespace game_scene {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bgrx;

  Frame(int w, int h) : width(w), height(h), bgrx(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4) {}
  void set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    bgrx[i] = c.b;
    bgrx[i + 1] = c.g;
    bgrx[i + 2] = c.r;
    bgrx[i + 3] = 0;
  }
  void fill(int x0, int y0, int x1, int y1, Rgb c) {  // inclusive corners
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y, c);
  }
  // The frame as a capture whose first pixel lies at (x, y) on the screen.
  live::ScreenPixels pixels(std::int32_t x = 0, std::int32_t y = 0) const {
    return {x, y, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), bgrx};
  }
};

// Binary PPM (P6, maxval 255).
std::string ppm_bytes(const Frame& frame);
bool write_ppm(const Frame& frame, const std::filesystem::path& path);

// The game's world behind its UI: a muted gradient, neither dark nor
// blue enough to pass for the map screen, nor bright enough for an outline.
void draw_game_world(Frame& frame);

}  // namespace game_scene
